#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-core/algorithm/inertia.h"
#include "kavelune-core/algorithm/mass_properties.h"
#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/testing/fixtures.h"
#include "test_util.h"

using namespace kavelune_core;
using namespace kavelune_core::algorithm;
namespace fx = kavelune_core::testing;
using pipeline::InertiaMatrixBiasForce;

using brevant_math::Mat6;
using brevant_math::Vec4;

namespace {

struct World {
  AnySet model, data, workspace;
  World(model::BuiltScene built, model::Options options = {})
      : model(fx::make_model_set(std::move(built), options)), data(model::new_world_data(model)) {}
  World(std::string_view name, model::Options options = {})
      : World(fx::build_fixture(name), options) {}
  const InertiaMatrixBiasForce& step() {
    RunContext ctx{model, data, workspace};
    pipeline::ForwardKinematic{}.run(ctx);
    pipeline::ComputeInertiaMatrixBiasForce{}.run(ctx);
    return data.get<InertiaMatrixBiasForce>();
  }
};

Mat6 dense_spatial(const model::LinkInertia& li) {
  const SpatialInertia I = SpatialInertia::from(li);
  Mat6 m;
  for (int c = 0; c < 6; ++c) m.col(c) = I.apply(Vec6::Unit(c));
  return m;
}

Mat6 motion_matrix(const SpatialTransform& x) {
  Mat6 m;
  for (int c = 0; c < 6; ++c) m.col(c) = x.apply_motion(Vec6::Unit(c));
  return m;
}

}  // namespace

TEST(InertiaBias, FreeBodyHingeAndSlide) {
  {
    World w("free_body");
    const auto& out = w.step();
    const Real diag[6] = {2, 2, 2, 0.5, 0.6, 0.7};
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 6; ++c)
        EXPECT_NEAR(out.mass_matrix[r + 6 * c], r == c ? diag[r] : 0, 1e-6);
    }
    const Real bias[6] = {0, 0, Real(19.62), 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out.bias_forces[i], bias[i], 1e-5) << i;
    // A force on the virtual T3 link has no effect.
    w.data.get_mut<data::DynamicsData>().add_link_force(1, Vec6::Constant(5));
    EXPECT_NEAR(w.step().bias_forces[2], 19.62, 1e-5);
  }
  {
    model::SceneBuilder b;
    model::LinkDesc d =
        fx::slide_link(0, Vec3::UnitZ(), Vec3::Zero(), fx::box_inertia(3, Vec3(.1, .1, .1)));
    d.armature = 0.5;
    b.add_link(d);
    b.build_articulations();
    b.build_dof_link_map();
    World w(b.finish());
    const auto& out = w.step();
    EXPECT_NEAR(out.mass_matrix[0], 3.5, 1e-6);
    EXPECT_NEAR(out.bias_forces[0], 9.81 * 3, 1e-5);
    w.data.insert(model::GravityOverride{{0, 0, -1}});
    EXPECT_NEAR(w.step().bias_forces[0], 3, 1e-6);
  }
  {
    model::Options opt;
    opt.disable_gravity = true;
    World w("humanoid", opt);
    for (Real b : w.step().bias_forces) EXPECT_EQ(b, 0);
  }
  {
    World w("hinge");  // vertical axis: gravity does no work
    EXPECT_NEAR(w.step().bias_forces[0], 0, 1e-6);
  }
}

TEST(InertiaBias, TwoArticulationsArePackedWithoutCoupling) {
  World w("two_free_bodies");
  const auto& out = w.step();
  ASSERT_EQ(out.mass_matrix.size(), 72u);
  EXPECT_NEAR(out.mass_matrix[36], 2, 1e-6);  // second block starts at offset 36
  EXPECT_NEAR(out.bias_forces[8], 19.62, 1e-5);
}

// H must equal J^T-style sums of the dense spatial algebra, and the bias
// must be the generalised force of the equations of motion: check both on a
// moving tree against a dense 6x6 composite computation and against energy
// flow (q'^T C(q, q') with gravity off equals q'^T (1/2 dH/dt q')...).
// Simplest strong check: H q'' = tau - C reproduces RNE with accelerations.
TEST(InertiaBias, MassMatrixAgreesWithNewtonEulerOnAMovingTree) {
  World w("tree");
  auto& dofs = w.data.get_mut<data::DofKinematics>();
  const std::size_t n = dofs.dof_vel.size();
  for (std::size_t i = 0; i < dofs.dof_pos.size(); ++i) dofs.dof_pos[i] = Real(0.1) * (i + 1);
  // Keep the ball quaternion (positions 2..5) of unit length.
  const Vec4 q =
      Vec4(dofs.dof_pos[2], dofs.dof_pos[3], dofs.dof_pos[4], dofs.dof_pos[5]).normalized();
  for (int k = 0; k < 4; ++k) dofs.dof_pos[2 + k] = q[k];
  for (std::size_t i = 0; i < n; ++i) dofs.dof_vel[i] = Real(0.3) - Real(0.1) * i;
  const auto out = w.step();  // copy
  const auto& scene = w.model.get<model::LowPhyScene>();
  const auto& inertias = w.model.get<model::LinkInertias>().items;
  const auto& kin = w.data.get<data::LinkKinematics>();
  std::vector<Vec6> ext(scene.links.size(), Vec6::Zero());
  for (std::size_t col = 0; col < n; ++col) {
    std::vector<Real> qdd(n, 0);
    qdd[col] = 1;
    std::vector<Real> tau;
    std::vector<Vec6> acc, force;
    Vec6 base;
    base << 0, 0, 0, 0, 0, 9.81;
    compute_bias_forces(scene, inertias, BiasInputs{qdd, kin, ext, base}, tau, acc, force);
    for (std::size_t row = 0; row < n; ++row) {
      const std::size_t a = scene.link_to_articulation[scene.dof_to_link[row]];
      const std::size_t ac = scene.link_to_articulation[scene.dof_to_link[col]];
      const Real h = a == ac ? out.mass_matrix[scene.articulations[a].mass_matrix_offset +
                                               (row - scene.articulations[a].dof_start) +
                                               (col - scene.articulations[a].dof_start) *
                                                   scene.articulations[a].ndof]
                             : Real(0);
      EXPECT_NEAR(tau[row] - out.bias_forces[row], h, 2e-5) << row << "," << col;
    }
  }
  // The compact composite transform equals X^T I X in dense 6x6 form.
  const SpatialTransform& x = kin.local_poses[4];
  const Mat6 X = motion_matrix(x);
  const Mat6 dense = X.transpose() * dense_spatial(inertias[4]) * X;
  const SpatialInertia moved = SpatialInertia::from(inertias[4]).to_parent(x);
  for (int c = 0; c < 6; ++c) {
    EXPECT_TRUE((moved.apply(Vec6::Unit(c)) - dense.col(c)).norm() < 1e-5) << c;
  }
}

TEST(InertiaBias, GyroscopicTermOfASpinningBody) {
  // A body spinning about a non-principal axis: the bias of its R3 dofs is
  // w x (I w), the torque that would keep the spin constant.
  model::Options opt;
  opt.disable_gravity = true;
  World w("free_body", opt);
  auto& dofs = w.data.get_mut<data::DofKinematics>();
  dofs.dof_vel = {0, 0, 0, 1, 2, 3};
  const auto& out = w.step();
  const Vec3 omega(1, 2, 3);
  const Vec3 iw(0.5 * 1, 0.6 * 2, 0.7 * 3);
  const Vec3 gyro = omega.cross(iw);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.bias_forces[3 + k], gyro[k], 1e-5);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.bias_forces[k], 0, 1e-6);
}

TEST(MassProperties, PrincipalAxesTetrahedronAddAndTransform) {
  {
    const PrincipalAxes p = principal_inertia_axes(Vec3(1, 2, 3).asDiagonal());
    EXPECT_EQ(p.moments, Vec3(1, 2, 3));
    EXPECT_EQ(p.rotation.coeffs(), Quat::Identity().coeffs());
  }
  {
    const Mat3 r =
        Eigen::AngleAxis<Real>(std::numbers::pi_v<Real> / 4, Vec3::UnitZ()).toRotationMatrix();
    const Mat3 a = r * Vec3(1, 2, 3).asDiagonal() * r.transpose();
    const PrincipalAxes p = principal_inertia_axes(a);
    const Mat3 rq = p.rotation.toRotationMatrix();
    EXPECT_TRUE((rq * p.moments.asDiagonal() * rq.transpose() - a).norm() < 1e-5);
    std::array<Real, 3> m{p.moments[0], p.moments[1], p.moments[2]};
    std::sort(m.begin(), m.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[i], i + 1, 1e-5);
  }
  {
    const Mat3 t =
        tetrahedron_unit_inertia({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)});
    EXPECT_NEAR(t(0, 0), 0.2, 1e-6);
    EXPECT_NEAR(t(0, 1), -0.05, 1e-6);
    EXPECT_EQ(t, t.transpose());
  }
  {
    MassProperties zero;
    zero.centre = Vec3(1, 2, 3);
    MassProperties other{Vec3(4, 5, 6), Mat3::Identity(), 2};
    MassProperties sum = zero;
    sum.add(other);
    EXPECT_EQ(sum.centre, Vec3(4, 5, 6));
    EXPECT_EQ(sum.tensor, Mat3::Identity());
    // Two zero masses: the first centre stays (no NaN), tensors still add.
    MassProperties a{Vec3(1, 2, 3), Mat3::Identity(), 0};
    a.add(MassProperties{Vec3(7, 7, 7), Mat3::Identity(), 0});
    EXPECT_EQ(a.centre, Vec3(1, 2, 3));
    EXPECT_EQ(a.tensor, Mat3(2 * Mat3::Identity()));
  }
  {
    MassProperties m{Vec3(1, 0, 0), Mat3::Identity(), 2};
    MassProperties rotated = m;
    rotated.transform(Quat(Eigen::AngleAxis<Real>(std::numbers::pi_v<Real> / 2, Vec3::UnitZ())),
                      Vec3::Zero());
    EXPECT_TRUE(rotated.centre.isApprox(Vec3(0, 1, 0)));
    EXPECT_TRUE(rotated.tensor.isApprox(Mat3::Identity()));
    MassProperties at_origin{Vec3::Zero(), Mat3::Identity(), 2};
    const Vec3 t(0, 0, 3);
    at_origin.transform(Quat::Identity(), t);
    const Mat3 expected =
        Mat3::Identity() + 2 * (t.squaredNorm() * Mat3::Identity() - t * t.transpose());
    EXPECT_TRUE(at_origin.tensor.isApprox(expected));
  }
}
