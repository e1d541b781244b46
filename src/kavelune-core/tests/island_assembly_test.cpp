#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"
#include "kavelune-core/island/island_assembly.h"

using namespace kavelune_core;
using ::testing::ElementsAre;

namespace {

// A scene given by its articulations' dof counts: articulation a owns dofs
// [start, start + n), its inertia block is diag(10·a + k + 1) plus 0.5 off the
// diagonal, and its dofs form a chain (dof i's parent is i − 1).
struct Fixture {
  std::vector<uint64_t> ndofs;
  std::vector<ArticulationAssemblyInfo> arts;
  std::vector<ArticulationDofInfo> dof_infos;
  std::vector<std::vector<uint64_t>> parents;
  std::vector<uint64_t> dof_articulation;
  std::vector<Real> v, acc, f, fa, bias, damp, h;
  ImplicitDampingForces damping;
  MassGroupToDampingForces lists;
  ConstraintIslandHierarchy hierarchy;
  ConstraintData data;
  RowAssignment uni_pairs, eq_pairs;

  explicit Fixture(std::vector<uint64_t> n) : ndofs(std::move(n)) {
    uint64_t dof = 0, hoff = 0;
    parents.resize(ndofs.size());
    for (std::size_t a = 0; a < ndofs.size(); ++a) {
      uint64_t m = ndofs[a];
      for (uint64_t i = 0; i < m; ++i) parents[a].push_back(i == 0 ? kNone : i - 1);
      arts.push_back({dof, m, hoff, parents[a]});
      dof_infos.push_back({dof, m, false});
      for (uint64_t c = 0; c < m; ++c) {
        for (uint64_t r = 0; r < m; ++r) h.push_back(r == c ? Real(10 * a + r + 1) : Real(0.5));
      }
      for (uint64_t i = 0; i < m; ++i) {
        dof_articulation.push_back(a);
        v.push_back(Real(dof + i));
        acc.push_back(Real(-1.0 * (dof + i)));
        f.push_back(Real(100 + dof + i));
        fa.push_back(0);
        bias.push_back(Real(0.25 * (dof + i)));
        damp.push_back(0);
      }
      dof += m;
      hoff += m * m;
    }
    damping.reset(dof);
    data.union_find.reset(ndofs.size());
    data.unilateral.reset(dof);
    data.equality.reset(dof);
  }

  void build_hierarchy() {
    std::vector<ArticulationTriple> t;
    for (uint32_t i = 0; i < ndofs.size(); ++i) {
      t.push_back({data.union_find.islands.find(i), data.union_find.mass_groups.find(i), i});
    }
    sort_triples(t);
    hierarchy.build(dof_infos, v.size(), t);
    lists.reset(hierarchy.mass_groups.size());
  }

  void assemble() {
    IslandAssemblyInput in;
    in.hierarchy = &hierarchy;
    in.articulations = arts;
    in.dof_articulation = dof_articulation;
    in.v = v;
    in.acceleration = acc;
    in.applied_force = f;
    in.applied_acceleration = fa;
    in.bias_force = bias;
    in.relative_dof_damping = damp;
    in.mass_matrix = h;
    in.damping = &damping;
    in.damping_lists = &lists;
    assemble_islands(data, in, uni_pairs, eq_pairs);
  }

  void limit(uint64_t dof, Real warm) {
    JacobianEntry e[] = {{dof, 1.0f}};
    UnilateralRowInfo row;
    row.lambda_lower_bound = 0;
    require_pushed(data.unilateral.push_row(e, row, warm));
  }
};

std::vector<uint64_t> vec(std::span<const uint64_t> s) {
  return {s.begin(), s.end()};
}

}  // namespace

TEST(IslandAssembly, FourIndependentChainsGiveFourIslandsWithTheirOwnRows) {
  // Chains of 2, 3, 1 and 2 dofs: dofs 0-1 | 2-4 | 5 | 6-7.
  Fixture fx({2, 3, 1, 2});
  fx.build_hierarchy();
  fx.limit(3, 0.5f);  // chain 1
  fx.limit(0, 0.1f);  // chain 0
  fx.limit(7, 0.7f);  // chain 3
  fx.limit(4, 0.4f);  // chain 1
  JacobianEntry eq[] = {{6, 1.0f}, {7, -2.0f}};
  require_pushed(fx.data.equality.push_row(eq, EqualityRowInfo{}, 0.9f));
  fx.assemble();

  const IslandedSolverData& d = fx.data.islanded;
  ASSERT_EQ(d.partitions.size(), 4u);
  // Hand count: dofs (2, 3, 1, 2), unilateral rows (1, 2, 0, 1), equality (0, 0, 0, 1).
  const uint64_t dofs[] = {2, 3, 1, 2}, uni[] = {1, 2, 0, 1}, eqs[] = {0, 0, 0, 1};
  uint64_t first_dof = 0, first_uni = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const IslandPartition& p = d.partitions[k];
    EXPECT_EQ(p.dof_offset, first_dof);
    EXPECT_EQ(p.num_dofs, dofs[k]);
    EXPECT_EQ(p.num_massgroups, 1u);
    EXPECT_EQ(p.massgroup_offset, 2 * k);
    EXPECT_EQ(p.num_block_values, dofs[k] * dofs[k]);
    EXPECT_EQ(p.uni_row_offset, first_uni);
    EXPECT_EQ(p.num_uni_rows, uni[k]);
    EXPECT_EQ(p.num_eq_rows, eqs[k]);
    EXPECT_EQ(d.J_uni.matrix(k).n_cols, dofs[k]);
    EXPECT_EQ(d.J_uni.matrix(k).rows(), uni[k]);
    EXPECT_EQ(d.J_eq.matrix(k).rows(), eqs[k]);
    first_dof += dofs[k];
    first_uni += uni[k];
  }
  // Island-order rows keep global order inside an island; columns are island-local.
  EXPECT_THAT(fx.data.uni_island_to_row, ElementsAre(1, 0, 3, 2));
  EXPECT_THAT(fx.data.uni_row_to_island, ElementsAre(1, 0, 3, 2));
  EXPECT_THAT(d.lambda, ElementsAre(0.1f, 0.5f, 0.4f, 0.7f));
  EXPECT_THAT(vec(d.J_uni.matrix(1).col_indices), ElementsAre(1, 2));
  EXPECT_THAT(vec(d.J_uni.matrix(3).col_indices), ElementsAre(1));
  EXPECT_THAT(vec(d.J_eq.matrix(3).col_indices), ElementsAre(0, 1));
  EXPECT_THAT(d.eq_lambda, ElementsAre(0.9f));
  // Per-dof vectors and blocks: no coupling, so island order is scene order.
  EXPECT_EQ(d.v, fx.v);
  EXPECT_EQ(d.mass_matrix, fx.h);
  EXPECT_THAT(d.etree_parents, ElementsAre(kNone, 0, kNone, 0, 1, kNone, kNone, 0));
  EXPECT_THAT(d.block_row_offsets, ElementsAre(0, 2, 0, 3, 0, 1, 0, 2));

  SolverInput in = fx.data.islanded.island_input(1, SolverOptions{}, 0.01f, nullptr);
  in.validate();
  EXPECT_EQ(in.nv(), 3u);
  EXPECT_EQ(in.lambda.size(), 2u);
  EXPECT_EQ(in.mass_matrix.block(0)[0], 11.0f);
}

TEST(IslandAssembly, CoupledMassGroupsOutOfIndexOrderSortRowColumns) {
  // Articulations 1 and 5 share a mass group whose root is 1; a row joins 2
  // and 5. Island order is 1, 5, 2, so the row (2's dof before 5's in scene
  // order) must be re-sorted by island column.
  Fixture fx({1, 1, 2, 1, 1, 3});
  fx.data.union_find.union_mass_groups(1, 5);
  fx.data.union_find.union_islands(2, 5);
  fx.build_hierarchy();
  const uint64_t d2 = fx.arts[2].dof_start, d5 = fx.arts[5].dof_start;
  JacobianEntry e[] = {{d2, 1.0f}, {d5 + 1, -1.0f}};
  UnilateralRowInfo normal;
  require_pushed(fx.data.unilateral.push_row(e, normal, 0));
  UnilateralRowInfo friction;
  friction.tangent_friction = TangentFriction::of(0, 0.8f);
  JacobianEntry t[] = {{d2 + 1, 1.0f}, {d5, 1.0f}};
  require_pushed(fx.data.unilateral.push_row(t, friction, 0));
  // Damping row on articulation 5 (second member of its group, offset 1).
  fx.damping.col_indices = {d5 + 2};
  fx.damping.values = {1.0f};
  fx.damping.row_offsets = {0, 1};
  fx.damping.dampings = {3.0f};
  fx.lists.push(fx.hierarchy.member_of(5).mass_group, 0);
  fx.assemble();

  const IslandedSolverData& d = fx.data.islanded;
  const uint64_t k = fx.hierarchy.member_of(5).island;
  const IslandPartition& p = d.partitions[k];
  EXPECT_EQ(p.num_dofs, 1u + 3u + 2u);
  EXPECT_EQ(p.num_massgroups, 2u);
  // Island columns: art 1 → 0, art 5 → 1..3, art 2 → 4..5.
  algebra_sparse::CsrMatrix j = d.J_uni.matrix(k);
  ASSERT_EQ(j.rows(), 2u);
  EXPECT_THAT(vec(j.row(0).indices), ElementsAre(2, 4));
  EXPECT_EQ(j.row(0).values[0], -1.0f);
  EXPECT_THAT(vec(j.row(1).indices), ElementsAre(1, 5));
  const TangentFriction& tf = d.uni_tangent_friction[p.uni_row_offset + 1];
  EXPECT_TRUE(tf.is_present());
  EXPECT_EQ(tf.normal_jacobi_index, 0u);
  EXPECT_EQ(tf.friction, 0.8f);
  // The group block: art 1's 1×1 block at (0,0), art 5's 3×3 at (1,1), zeros between.
  std::span<const Real> block(d.mass_matrix.data() + p.block_value_offset, 16);
  EXPECT_EQ(block[0], 11.0f);
  EXPECT_EQ(block[1 + 1 * 4], 51.0f);
  EXPECT_EQ(block[3 + 3 * 4], 53.0f);
  EXPECT_EQ(block[1], 0.0f);
  // Parents of art 5 shifted by 1; damping column 2 + group offset 1 = 3.
  EXPECT_THAT(std::vector<uint64_t>(d.etree_parents.begin() + static_cast<long>(p.dof_offset),
                                    d.etree_parents.begin() + static_cast<long>(p.dof_offset + 4)),
              ElementsAre(kNone, kNone, 1, 2));
  ASSERT_EQ(p.num_damping, 1u);
  EXPECT_THAT(vec(d.damping_jacobians.vector(p.damping_offset).indices), ElementsAre(3));
  EXPECT_EQ(d.damping_mass_groups[p.damping_offset], 0u);
}

TEST(IslandAssembly, RowOverUnjoinedArticulationsAndNoRows) {
  Fixture fx({1, 1});
  fx.build_hierarchy();
  fx.assemble();
  EXPECT_EQ(fx.data.islanded.partitions.size(), 2u);
  EXPECT_TRUE(fx.data.uni_island_to_row.empty());
  EXPECT_EQ(fx.data.islanded.J_uni.count(), 2u);
  EXPECT_EQ(fx.data.islanded.J_uni.matrix(0).rows(), 0u);

  JacobianEntry e[] = {{0, 1.0f}, {1, 1.0f}};
  require_pushed(fx.data.unilateral.push_row(e, UnilateralRowInfo{}, 0));
  EXPECT_THROW(fx.assemble(), kavel_utils::Fatal);

  Fixture none({});
  none.build_hierarchy();
  none.assemble();
  EXPECT_TRUE(none.data.islanded.partitions.empty());
}
