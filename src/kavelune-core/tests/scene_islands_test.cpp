#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavelune-core/constraint/joint/joint_constraints.h"
#include "kavelune-core/island/scene_views.h"
#include "kavelune-core/model/scene_builder.h"
#include "kavelune-core/testing/fixtures.h"

using namespace kavelune_core;
using namespace kavelune_core::model;
using kavelune_core::testing::box_inertia;
using kavelune_core::testing::hinge_link;

// Four independent hinge chains of 2, 3, 1 and 4 links, every hinge limited
// to [-0.1, 0.1] by a Hard limit; every joint of chains 0 and 2 sits below its
// lower limit moving outward, chain 3 only its last joint, chain 1 none.
TEST(SceneIslands, FourIndependentChainsAssembleIntoFourIslands) {
  SceneBuilder b;
  const int lengths[] = {2, 3, 1, 4};
  for (int len : lengths) {
    Index parent = 0;
    for (int i = 0; i < len; ++i) {
      LinkDesc d =
          hinge_link(parent, Vec3::UnitZ(), Vec3(0.5, 0, 0), box_inertia(1, Vec3(0.1, 0.1, 0.1)));
      d.limit_force = ForceDesc{ForceType::Hard, {0, 0.2f}};
      d.lower = -0.1f;
      d.upper = 0.1f;
      parent = b.add_link(d);
    }
  }
  b.build_articulations();
  b.build_dof_link_map();
  BuiltScene built = b.finish();
  const LowPhyScene& scene = built.scene;
  ASSERT_EQ(scene.articulations.size(), 4u);
  ASSERT_EQ(scene.num_dof_vel, 10u);

  std::vector<Real> q(scene.num_dof_pos, 0), v(scene.num_dof_vel, -1);
  for (Index d : {0, 1, 5, 9}) q[d] = -0.2f;  // chains 0 (dofs 0-1), 2 (dof 5), 3 (last dof 9)
  ConstraintData data;
  data.union_find.reset(scene.articulations.size());
  data.unilateral.reset(scene.num_dof_vel);
  data.equality.reset(scene.num_dof_vel);
  pipeline::JointLimitData limits{std::vector<pipeline::LimitState>(scene.dof_limits.size()), {}};
  joint_limit_push(scene, {q, v}, 0.01f, false, limits, data.unilateral);
  ASSERT_EQ(data.unilateral.row_count(), 4u);

  ConstraintIslandHierarchy h;
  std::vector<ArticulationTriple> triples;
  std::vector<ArticulationDofInfo> infos;
  build_island_hierarchy(data.union_find, scene, triples, infos, h);
  std::vector<ArticulationAssemblyInfo> arts;
  articulation_assembly_infos(scene, arts);
  std::vector<uint64_t> dof_art;
  dof_articulations(scene, dof_art);
  std::vector<Real> zeros(scene.num_dof_vel, 0), hmat(scene.mass_matrix_size, 1);
  ImplicitDampingForces damping;
  damping.reset(scene.num_dof_vel);
  MassGroupToDampingForces lists;
  lists.reset(h.mass_groups.size());
  IslandAssemblyInput in{&h,    arts,  dof_art, v,    zeros,    zeros,
                         zeros, zeros, zeros,   hmat, &damping, &lists};
  RowAssignment up, ep;
  assemble_islands(data, in, up, ep);

  const IslandedSolverData& d = data.islanded;
  ASSERT_EQ(d.partitions.size(), 4u);
  const uint64_t dofs[] = {2, 3, 1, 4}, rows[] = {2, 0, 1, 1};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(d.partitions[k].num_dofs, dofs[k]) << k;
    EXPECT_EQ(d.partitions[k].num_uni_rows, rows[k]) << k;
    EXPECT_EQ(d.partitions[k].num_block_values, dofs[k] * dofs[k]) << k;
    EXPECT_EQ(d.J_uni.matrix(k).n_cols, dofs[k]) << k;
  }
  // Island-local columns: chain 0 rows at 0 and 1, chain 2 at 0, chain 3 at its last dof 3.
  EXPECT_THAT(std::vector<uint64_t>(d.J_uni.col_indices), ::testing::ElementsAre(0, 1, 0, 3));
  // Chain parents within each island.
  EXPECT_THAT(d.etree_parents, ::testing::ElementsAre(model::kNone, 0, model::kNone, 0, 1,
                                                      model::kNone, model::kNone, 0, 1, 2));
}
