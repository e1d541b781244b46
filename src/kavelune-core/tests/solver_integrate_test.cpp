#include "kavelune-core/solver/integrate.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>
#include <vector>

namespace kavelune_core::solver {
namespace {

TEST(Integrate, LinearCoordinatesMoveByVelocityTimesStep) {
  std::vector<Real> q{0.5f, 1, 2, 3}, v{2, 1, -1, 0.5f};
  integrate_linear(q, 0, v, 0, 1, Real(0.01));
  EXPECT_FLOAT_EQ(q[0], 0.52f);
  integrate_linear(q, 1, v, 1, 3, Real(0.1));
  EXPECT_FLOAT_EQ(q[1], 1.1f);
  EXPECT_FLOAT_EQ(q[2], 1.9f);
  EXPECT_FLOAT_EQ(q[3], 3.05f);
}

TEST(Integrate, BallQuaternionUsesFirstOrderUpdateThenNormalises) {
  std::vector<Real> q{0, 0, 0, 1}, w{0, 0, std::numbers::pi_v<Real>};
  integrate_quaternion(q, 0, w, 0, Real(0.5));
  EXPECT_NEAR(q[2], 0.6177, 1e-4);
  EXPECT_NEAR(q[3], 0.7864, 1e-4);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 0);
}

TEST(Integrate, BallStaysUnitAndTurnsInChildFrame) {
  // 90 degrees about z; angular velocity about the child x axis, which is the
  // world y axis: a small step equals q * rot_x(h |w|).
  const Real s = std::sqrt(Real(0.5));
  std::vector<Real> q{0, 0, s, s}, w{1, 0, 0};
  const Real h = 1e-3f;
  integrate_quaternion(q, 0, w, 0, h);
  Eigen::Quaternion<Real> expect =
      Eigen::Quaternion<Real>(s, 0, 0, s) *
      Eigen::Quaternion<Real>(Eigen::AngleAxis<Real>(h, Eigen::Matrix<Real, 3, 1>::UnitX()));
  EXPECT_NEAR(q[0], expect.x(), 1e-6);
  EXPECT_NEAR(q[1], expect.y(), 1e-6);
  EXPECT_NEAR(q[2], expect.z(), 1e-6);
  EXPECT_NEAR(q[3], expect.w(), 1e-6);

  std::vector<Real> r{0.1f, -0.7f, 0.3f, 0.2f}, big{40, -90, 13};
  for (int i = 0; i < 50; ++i) {
    integrate_quaternion(r, 0, big, 0, Real(0.37));
    EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3], 1, 1e-5);
  }
}

TEST(Integrate, CoordinatesPastTheVectorsAreFatal) {
  std::vector<Real> q{0, 0, 0}, v{0, 0, 0};
  EXPECT_ANY_THROW(integrate_quaternion(q, 0, v, 0, 1));
  EXPECT_ANY_THROW(integrate_linear(q, 1, v, 0, 3, 1));
}

}  // namespace
}  // namespace kavelune_core::solver

#include "kavelune-core/model/scene.h"
#include "kavelune-core/testing/fixtures.h"

namespace kavelune_core::solver {
namespace {

TEST(IntegratePositions, FreeBodyMovesLinearlyAndTurnsOnItsQuaternion) {
  const auto built = testing::build_fixture("free_body");
  const auto& scene = built.scene;
  std::vector<Real> q{0, 0, 0, 0, 0, 0, 1}, v{1, 2, 3, 0, 0, std::numbers::pi_v<Real>};
  integrate_positions(scene, v, q, Real(0.5));
  EXPECT_FLOAT_EQ(q[0], 0.5f);
  EXPECT_FLOAT_EQ(q[2], 1.5f);
  EXPECT_NEAR(q[5], 0.6177, 1e-4);
  EXPECT_NEAR(q[6], 0.7864, 1e-4);

  const auto world = testing::build_fixture("world");
  std::vector<Real> none;
  integrate_positions(world.scene, none, none, 1);  // nothing to move
}

}  // namespace
}  // namespace kavelune_core::solver
