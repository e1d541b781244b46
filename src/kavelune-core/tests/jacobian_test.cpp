#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-core/constraint/jacobian.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/testing/fixtures.h"

using namespace kavelune_core;
using ::testing::ElementsAre;

namespace {

struct World {
  AnySet model, data, workspace;
  explicit World(std::string_view fixture)
      : model(kavelune_core::testing::make_model_set(fixture)),
        data(model::new_world_data(model)) {}
  const model::LowPhyScene& scene() const { return model.get<model::LowPhyScene>(); }
  data::DofKinematics& dofs() { return data.get_mut<data::DofKinematics>(); }
  std::span<const Real> axes() {
    RunContext ctx{model, data, workspace};
    pipeline::ForwardKinematic{}.run(ctx);
    pipeline::ComputeDofWorldAxes{}.run(ctx);
    return data.get<data::DofWorldAxes>().axes;
  }
  // World position of a point fixed in `link`, at positions q.
  Vec3 point(std::size_t link, const Vec3& local, std::span<const Real> q) {
    auto poses = data::forward_kinematics(scene(), q, kavel_utils::object_pool_slot());
    const SpatialTransform& x = (*poses)[link];
    return x.r + x.E.transpose() * local;
  }
};

void expect_vec(const Vec3& v, const Vec3& want) {
  EXPECT_LT((v - want).norm(), 1e-6) << v.transpose() << " vs " << want.transpose();
}

}  // namespace

TEST(ChainDofIter, RootFirstEachJointsDofsInOrder) {
  World w("builder_chain");  // Hinge, Slide, R3, T3 | Hinge, Slide
  std::vector<uint64_t> chain;
  model::collect_link_chain(chain, w.scene(), 4);
  std::vector<Real> axes(6 * w.scene().num_dof_vel, 0);
  ChainDofIter it(w.scene(), axes, chain);
  std::vector<uint64_t> dofs;
  while (auto d = it.next()) dofs.push_back(d->dof);
  EXPECT_THAT(dofs, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
}

// J · q' must be n · (velocity of the point), checked against a central
// difference of forward kinematics on an eight-hinge chain in 3D.
TEST(JacobianRows, RelativePointVelocityMatchesKinematics) {
  World w("chain8");
  const std::size_t nv = w.scene().num_dof_vel;
  std::vector<Real> q(w.dofs().dof_pos), qd(nv);
  for (std::size_t i = 0; i < nv; ++i) {
    q[i] = Real(0.3) * std::sin(Real(i) + 1);
    qd[i] = Real(0.5) * std::cos(Real(2 * i) + 1);
  }
  w.dofs().dof_pos = q;
  const std::span<const Real> axes = w.axes();
  const std::size_t link = w.scene().links.size() - 1;
  std::vector<uint64_t> chain;
  model::collect_link_chain(chain, w.scene(), link);
  const Vec3 local(0.3, 0.2, 0.1), n = Vec3(1, 2, 3).normalized();
  const Vec3 p = w.point(link, local, q);

  const Real eps = Real(1e-3);
  std::vector<Real> qp(q), qm(q);
  for (std::size_t i = 0; i < nv; ++i) qp[i] += eps * qd[i], qm[i] -= eps * qd[i];
  const Real want = n.dot(w.point(link, local, qp) - w.point(link, local, qm)) / (2 * eps);

  ASSERT_GT(std::fabs(want), Real(0.05));  // a motion worth checking

  auto dot = [&](const std::vector<Real>& row) {
    Real s = 0;
    for (std::size_t i = 0; i < nv; ++i) s += row[i] * qd[i];
    return s;
  };
  const std::vector<uint64_t> none;
  std::vector<Real> on_b(nv, 0), on_a(nv, 0);
  jacobian_dof_rows(on_b, {w.scene(), none, chain, axes}, Vec3::Zero(), p, n);
  jacobian_dof_rows(on_a, {w.scene(), chain, none, axes}, p, Vec3::Zero(), n);
  EXPECT_NEAR(dot(on_b), want, 2e-3 * (1 + std::fabs(want)));
  EXPECT_NEAR(dot(on_a), -want, 2e-3 * (1 + std::fabs(want)));
}

TEST(JacobianRows, SlideAlongTheDirectionOnChainA) {
  World w("slide_z");
  const std::span<const Real> axes = w.axes();
  const std::vector<uint64_t> chain = {1}, none;
  std::vector<Real> row(1, 0);
  jacobian_dof_rows(row, {w.scene(), chain, none, axes}, Vec3(0.3, 0, 0), Vec3::Zero(),
                    Vec3::UnitZ());
  EXPECT_THAT(row, ElementsAre(Real(-1)));
}

TEST(JacobianRows, RotationalErrorRowOfHingesAboutZ) {
  World w("hinge_chain2");
  const std::span<const Real> axes = w.axes();
  const std::vector<uint64_t> a = {1}, b = {2};
  std::vector<Real> row(2, 0);
  const std::array<Real, 4> identity = {0, 0, 0, 1};
  // g = e · vec(½ (ω, 0) ⊗ 1) = ½ e · ω.
  jacobian_rows_for_chain(row, {w.scene(), a, b, axes}, identity, identity, Vec3::UnitZ(), 2);
  EXPECT_NEAR(row[0], 1, 1e-6);
  EXPECT_NEAR(row[1], -1, 1e-6);
  std::fill(row.begin(), row.end(), 0);
  jacobian_rows_for_chain(row, {w.scene(), a, b, axes}, identity, identity, Vec3::UnitX(), 2);
  EXPECT_THAT(row, ElementsAre(0, 0));
}

TEST(TangentFrames, HelperAxisAndConeDirections) {
  auto [t1, t2] = frame_from_direction(Vec3::UnitZ());
  expect_vec(t1, Vec3(0, 1, 0));
  expect_vec(t2, Vec3(-1, 0, 0));
  std::tie(t1, t2) = frame_from_direction(Vec3::UnitX());
  expect_vec(t1, Vec3(0, 0, 1));
  expect_vec(t2, Vec3(0, -1, 0));

  std::vector<Vec3> out = {Vec3::Ones()};
  friction_cone_directions(Vec3::UnitX(), 2, out);
  ASSERT_EQ(out.size(), 2u);
  expect_vec(out[0], Vec3(0, 0, 1));
  expect_vec(out[1], Vec3(0, -1, 0));  // rotated 90° about +x
  friction_cone_directions(Vec3::UnitX(), 1, out);
  ASSERT_EQ(out.size(), 1u);
  expect_vec(out[0], Vec3(0, 0, 1));
  friction_cone_directions(Vec3::UnitX(), 0, out);
  EXPECT_TRUE(out.empty());
  // Four directions of a tilted normal: unit, orthogonal to n, 45° apart.
  const Vec3 n = Vec3(0.2, -0.5, 0.8).normalized();
  friction_cone_directions(n, 4, out);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(out[k].norm(), 1, 1e-6);
    EXPECT_NEAR(out[k].dot(n), 0, 1e-6);
    EXPECT_NEAR(out[k].dot(out[(k + 1) % 4]),
                k == 3 ? -std::cos(std::numbers::pi / 4) : std::cos(std::numbers::pi / 4), 1e-6);
  }
}

TEST(TangentFrames, ContactRowFrameIsMomentThenDirection) {
  ContactRowFrame f = init_contact_row_frame({7, {2, 5}, Vec3(1, 0, 0), Vec3(0, 0, 1)});
  EXPECT_EQ(f.id, 7u);
  EXPECT_THAT(f.pair, ElementsAre(2, 5));
  Vec6 want;
  want << 0, -1, 0, 0, 0, 1;  // (1,0,0) × (0,0,1) = (0,−1,0)
  EXPECT_LT((f.row - want).norm(), 1e-7);
}
