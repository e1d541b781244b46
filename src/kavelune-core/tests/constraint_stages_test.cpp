#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavelune-core/constraint/constraint_data.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/implicit_damping.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/island/hierarchy.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/scene_builder.h"
#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/constraint_stages.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/implicit_damping_stage.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/pipeline/union_stage.h"
#include "kavelune-core/testing/fixtures.h"

using namespace kavelune_core;
using namespace kavelune_core::model;
using namespace kavelune_core::pipeline;
using kavelune_core::testing::box_inertia;
using kavelune_core::testing::hinge_link;
using ::testing::ElementsAre;

namespace {

LinkDesc limited_hinge(Index parent) {
  LinkDesc d =
      hinge_link(parent, Vec3::UnitY(), Vec3(0.5, 0, 0), box_inertia(1, Vec3(0.1, 0.1, 0.1)));
  d.limit_force = ForceDesc{ForceType::Hard, {0, 0.2f}};
  d.lower = -0.1f;
  d.upper = 0.1f;
  return d;
}

// Four independent chains of 2, 3, 1 and 4 limited hinges (dofs 0-1, 2-4, 5,
// 6-9).
BuiltScene four_chains() {
  SceneBuilder b;
  for (int len : {2, 3, 1, 4}) {
    Index parent = 0;
    for (int i = 0; i < len; ++i) parent = b.add_link(limited_hinge(parent));
  }
  b.build_articulations();
  b.build_dof_link_map();
  return b.finish();
}

struct World {
  AnySet model, data, workspace;
  StageGraph graph;

  explicit World(BuiltScene built, Options options = {})
      : model(kavelune_core::testing::make_model_set(std::move(built), options)),
        data(new_world_data(model)) {
    graph.add_stage<ForwardKinematic>();
    graph.add_stage<ComputeDofWorldAxes>({stage_key<ForwardKinematic>()});
    graph.add_stage<ComputeInertiaMatrixBiasForce>({stage_key<ForwardKinematic>()});
    add_constraint_build_stages(graph);
    graph.recompile();
  }
  void step() {
    RunContext ctx{model, data, workspace};
    graph.run(ctx);
  }
  data::DofKinematics& dofs() { return data.get_mut<data::DofKinematics>(); }
  const ConstraintData& cd() const { return workspace.get<ConstraintData>(); }
  const IslandedSolverData& islanded() const { return cd().islanded; }
  const ConstraintPluginData& ranges() const { return workspace.get<ConstraintPluginData>(); }
};

// Chains 0 and 2 below their lower limits, chain 3 only at its last joint,
// chain 1 inside; everything moving outward.
void violate_limits(World& w) {
  for (Index d : {0, 1, 5, 9}) w.dofs().dof_pos[d] = -0.2f;
  std::fill(w.dofs().dof_vel.begin(), w.dofs().dof_vel.end(), Real(-1));
}

// Joins articulations 0 and 1 into one island and pushes one equality row
// over dof 0 (articulation 0) and dof 2 (articulation 1). Records whether it
// could see ConstraintData while pushing.
struct CouplingPlugin final : PluginOf<CouplingPlugin, ConstraintPlugin> {
  static constexpr std::string_view kTypePath = "tests::CouplingPlugin";
  static inline bool saw_constraint_data = false;
  bool on = true;
  std::string_view name() const override { return on ? "coupling" : "coupling_off"; }
  bool enabled(const AnySet&) const override { return on; }
  void prepare(UnionContext& c) const override { c.union_find.union_islands(0, 1); }
  void push_constraints(PushContext& c) const override {
    saw_constraint_data = c.workspace.contains<ConstraintData>();
    JacobianEntry e[] = {{2, -1.0f}, {0, 1.0f}};
    require_pushed(c.equality.push_row(e, EqualityRowInfo{}, 0.5f));
  }
  void after_solve(AfterSolveContext&) const override {}
};

}  // namespace

TEST(ConstraintStages, OrderedAfterTheirInputs) {
  World w(four_chains());
  auto level = [&](TypeId t) { return *w.graph.level_of(t); };
  const auto build = level(type_id_of<BuildConstraints>());
  EXPECT_GT(level(type_id_of<UnionStage>()), level(type_id_of<ComputeDofWorldAxes>()));
  EXPECT_GT(level(type_id_of<BuildImplicitDampingForce>()), level(type_id_of<UnionStage>()));
  EXPECT_GT(build, level(type_id_of<BuildImplicitDampingForce>()));
  EXPECT_GT(build, level(type_id_of<BuildExplicitForce>()));
}

TEST(ConstraintStages, FourLimitedChainsGiveFourIslands) {
  World w(four_chains());
  ASSERT_EQ(w.model.get<LowPhyScene>().num_dof_vel, 10u);
  violate_limits(w);
  w.data.get_mut<JointLimitData>().dof_limits[5].impulse = 0.25f;  // chain 2's limit
  w.step();

  const auto& h = w.workspace.get<ConstraintIslandHierarchy>();
  ASSERT_EQ(h.islands.size(), 4u);
  EXPECT_EQ(w.cd().unilateral.row_count(), 4u);
  EXPECT_EQ(w.cd().unilateral.n_cols, 10u);
  EXPECT_EQ(w.cd().equality.row_count(), 0u);
  // joint_friction pushes nothing, joint_limit four rows.
  EXPECT_THAT(w.ranges().unilateral_offsets, ElementsAre(0, 0, 4));
  EXPECT_THAT(w.ranges().equality_offsets, ElementsAre(0, 0, 0));
  EXPECT_FALSE(w.data.contains<BuildConstraintReport>());

  const IslandedSolverData& d = w.islanded();
  const uint64_t dofs[] = {2, 3, 1, 4}, rows[] = {2, 0, 1, 1};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(d.partitions[k].num_dofs, dofs[k]) << k;
    EXPECT_EQ(d.partitions[k].num_uni_rows, rows[k]) << k;
    EXPECT_EQ(d.J_uni.matrix(k).n_cols, dofs[k]) << k;
  }
  EXPECT_THAT(d.J_uni.col_indices, ElementsAre(0, 1, 0, 3));
  EXPECT_THAT(d.lambda, ElementsAre(0, 0, 0.25f, 0));
  // One mass group per chain: the blocks and bias forces are the world's own.
  const auto& inertia = w.data.get<InertiaMatrixBiasForce>();
  EXPECT_EQ(d.mass_matrix, inertia.mass_matrix);
  EXPECT_EQ(d.bias_force, inertia.bias_forces);
  EXPECT_EQ(d.v, w.dofs().dof_vel);

  // Back inside its limits, chain 0 drops out at the next step.
  w.dofs().dof_pos[0] = w.dofs().dof_pos[1] = 0;
  w.step();
  EXPECT_THAT(w.ranges().unilateral_offsets, ElementsAre(0, 0, 2));
  EXPECT_EQ(w.islanded().partitions[0].num_uni_rows, 0u);
}

TEST(ConstraintStages, FrictionLossLimitAndDampingRowCounts) {
  SceneBuilder b;
  LinkDesc first = limited_hinge(0);
  first.frictionloss = 0.5f;
  first.damping = 2;
  first.spring_damper_mode = 0;
  Index l1 = b.add_link(first);
  LinkDesc second = limited_hinge(l1);
  second.frictionloss = 0.3f;
  b.add_link(second);
  b.build_articulations();
  b.build_dof_link_map();
  Options options;
  options.timestep = 0.01f;
  World w(b.finish(), options);
  w.model.get_mut<ConstraintsReportModel>().enabled = true;
  w.dofs().dof_pos[1] = 0.3f;  // above the upper limit
  w.dofs().dof_vel[1] = 1;
  w.step();

  const ConstraintData& cd = w.cd();
  ASSERT_EQ(cd.unilateral.row_count(), 3u);  // two friction rows, then the limit
  EXPECT_THAT(w.ranges().unilateral_offsets, ElementsAre(0, 2, 3));
  EXPECT_NEAR(cd.unilateral.rows[0].lambda_upper_bound, 0.005f, 1e-7);
  EXPECT_NEAR(cd.unilateral.rows[1].lambda_lower_bound, -0.003f, 1e-7);
  EXPECT_EQ(cd.unilateral.rows[2].lambda_upper_bound, 0);
  const auto& report = w.data.get<BuildConstraintReport>();
  EXPECT_EQ(report.unilateral_rows.at("joint_friction"), 2u);
  EXPECT_EQ(report.unilateral_rows.at("joint_limit"), 1u);
  EXPECT_TRUE(report.equality_rows.empty());

  const auto& damping = w.workspace.get<ImplicitDampingForces>();
  EXPECT_THAT(damping.dampings, ElementsAre(2.0f));
  EXPECT_THAT(damping.col_indices, ElementsAre(0));
  const IslandedSolverData& d = w.islanded();
  EXPECT_THAT(d.damping_coefficients, ElementsAre(2.0f));
  EXPECT_THAT(d.damping_mass_groups, ElementsAre(0));
  EXPECT_EQ(d.partitions[0].num_damping, 1u);
  EXPECT_EQ(d.partitions[0].num_uni_rows, 3u);

  // Reports off: the report goes at the next step.
  w.model.get_mut<ConstraintsReportModel>().enabled = false;
  w.step();
  EXPECT_FALSE(w.data.contains<BuildConstraintReport>());
}

TEST(ConstraintStages, DisabledConstraintsStillAssembleDofs) {
  Options options;
  options.disable_constraints = true;
  World w(four_chains(), options);
  violate_limits(w);
  w.step();
  EXPECT_EQ(w.cd().unilateral.row_count(), 0u);
  EXPECT_THAT(w.cd().unilateral.row_offsets, ElementsAre(0));
  EXPECT_THAT(w.ranges().unilateral_offsets, ElementsAre(0, 0, 0));
  EXPECT_EQ(w.islanded().partitions.size(), 4u);
  EXPECT_EQ(w.islanded().v, w.dofs().dof_vel);
  EXPECT_TRUE(w.islanded().lambda.empty());
}

TEST(ConstraintStages, PluginUnionHookDetachedBuffersAndEmptyRanges) {
  World w(four_chains());
  auto& plugins = w.model.get_mut<ConstraintPluginSet>();
  CouplingPlugin off;
  off.on = false;
  plugins.add(std::make_unique<CouplingPlugin>(off));
  plugins.add(std::make_unique<CouplingPlugin>());
  w.model.get_mut<ConstraintsReportModel>().enabled = true;
  violate_limits(w);
  CouplingPlugin::saw_constraint_data = true;
  w.step();

  EXPECT_FALSE(CouplingPlugin::saw_constraint_data);
  EXPECT_THAT(w.ranges().unilateral_offsets, ElementsAre(0, 0, 4, 4, 4));
  EXPECT_THAT(w.ranges().equality_offsets, ElementsAre(0, 0, 0, 0, 1));
  const auto& report = w.data.get<BuildConstraintReport>();
  EXPECT_EQ(report.equality_rows.size(), 1u);
  EXPECT_EQ(report.equality_rows.at("coupling"), 1u);

  const IslandedSolverData& d = w.islanded();
  ASSERT_EQ(d.partitions.size(), 3u);  // chains 0 and 1 share an island
  EXPECT_EQ(d.partitions[0].num_massgroups, 2u);
  EXPECT_EQ(d.partitions[0].num_dofs, 5u);
  EXPECT_EQ(d.partitions[0].num_uni_rows, 2u);
  EXPECT_EQ(d.partitions[0].num_eq_rows, 1u);
  EXPECT_THAT(d.J_eq.col_indices, ElementsAre(0, 2));
  EXPECT_THAT(d.J_eq.values, ElementsAre(1.0f, -1.0f));
  EXPECT_THAT(d.eq_lambda, ElementsAre(0.5f));
}

TEST(ConstraintStages, DisabledDampingStillResetsTheDampingRows) {
  SceneBuilder b;
  LinkDesc d = limited_hinge(0);
  d.damping = 3;
  d.spring_damper_mode = 0;
  b.add_link(d);
  b.build_articulations();
  b.build_dof_link_map();
  BuiltScene built = b.finish();
  World on(built);
  on.step();
  EXPECT_THAT(on.workspace.get<ImplicitDampingForces>().dampings, ElementsAre(3.0f));

  Options options;
  options.disable_damping = true;
  World off(built, options);
  off.workspace.insert(ImplicitDampingForces{});  // stale rows from another step
  off.workspace.get_mut<ImplicitDampingForces>().dampings = {9};
  off.step();
  const auto& rows = off.workspace.get<ImplicitDampingForces>();
  EXPECT_TRUE(rows.dampings.empty());
  EXPECT_THAT(rows.row_offsets, ElementsAre(0));
  EXPECT_EQ(rows.n_cols, 1u);
  EXPECT_EQ(off.workspace.get<MassGroupToDampingForces>().heads.size(), 1u);
  EXPECT_EQ(off.islanded().partitions[0].num_damping, 0u);
}

TEST(ConstraintStages, UnionFindGrowsForManyArticulations) {
  SceneBuilder b;
  for (int i = 0; i < 1500; ++i) b.add_link(limited_hinge(0));
  b.build_articulations();
  b.build_dof_link_map();
  World w(b.finish());
  w.step();
  const ConstraintData& cd = w.cd();
  EXPECT_EQ(cd.union_find.islands.parent.size(), 2048u);
  EXPECT_EQ(cd.union_find.mass_groups.parent.size(), 2048u);
  EXPECT_EQ(cd.union_find.count, 1500u);
  EXPECT_EQ(w.islanded().partitions.size(), 1500u);
}
