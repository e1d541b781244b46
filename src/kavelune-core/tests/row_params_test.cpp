#include <gtest/gtest.h>

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/constraint/force_desc.h"

using namespace kavelune_core;

namespace {

struct Desc {
  ForceDesc f;
  UnilateralRowInfo row_params(Real x, Real v, Real dt, Real lo, Real hi, bool clamp) const {
    return kavelune_core::row_params(f, x, v, dt, lo, hi, clamp);
  }
};
Desc desc(ForceType t, std::array<Real, 7> c) {
  return Desc{ForceDesc{t, c}};
}
constexpr Real kInf = std::numeric_limits<Real>::infinity();

}  // namespace

TEST(RowParams, HardUsesErpAndBounciness) {
  auto row = desc(ForceType::Hard, {0.3f, 0.2f}).row_params(-0.01f, 0.5f, 0.01f, 0, kInf, false);
  EXPECT_NEAR(row.position_error, -0.2f, 1e-6);
  EXPECT_EQ(row.inv_eff_mass_scale, 1);
  EXPECT_EQ(row.inv_eff_mass_add, 0);
  EXPECT_FLOAT_EQ(row.bounciness, 0.3f);
  EXPECT_FALSE(row.tangent_friction.is_present());
  EXPECT_EQ(row.lambda_lower_bound, 0);
  EXPECT_EQ(row.lambda_upper_bound, kInf);
}

TEST(RowParams, Springs) {
  const Real x = -0.02f, dt = 0.01f;
  auto fs = desc(ForceType::ForceSpring, {100, 10}).row_params(x, 0, dt, 0, kInf, true);
  EXPECT_NEAR(fs.inv_eff_mass_add, 10, 1e-4);
  EXPECT_NEAR(fs.position_error, 10 * x, 1e-6);
  EXPECT_EQ(fs.inv_eff_mass_scale, 1);  // the clamp never touches force springs

  // Clamp: b' = max(0, 1e6·0.005 − 200) = 4800.
  auto as = desc(ForceType::AccelerationSpring, {1e6f, 0}).row_params(x, 0, dt, 0, kInf, true);
  EXPECT_NEAR(as.inv_eff_mass_scale, 1 + 1 / (4800 * dt), 1e-5);
  EXPECT_NEAR(as.position_error, x * 1e6f / 4800, 1e-3);
  auto unclamped =
      desc(ForceType::AccelerationSpring, {100, 20}).row_params(x, 0, dt, 0, kInf, false);
  EXPECT_NEAR(unclamped.inv_eff_mass_scale, 1 + 1 / (20 * dt), 1e-4);

  // Degenerate impedance with d0 = 0 is the acceleration spring.
  auto imp = desc(ForceType::ImpedanceSpring, {100, 20, 0, 0.95f, 0, 0.5f, 2})
                 .row_params(x, 0.3f, dt, 0, kInf, false);
  EXPECT_FLOAT_EQ(imp.inv_eff_mass_scale, unclamped.inv_eff_mass_scale);
  EXPECT_FLOAT_EQ(imp.position_error, unclamped.position_error);
}

TEST(RowParams, ImpedanceCurve) {
  // |x| >= width: d = dmax, r = 1.
  const Real k = 200, b = 30, dt = 0.01f, x = -0.05f, v = 0.1f;
  auto row = desc(ForceType::ImpedanceSpring, {k, b, 0.5f, 0.9f, 0.01f, 0.5f, 2})
                 .row_params(x, v, dt, 0, kInf, false);
  const Real d = 0.9f, denom = b * dt + d;
  EXPECT_NEAR(row.inv_eff_mass_scale, 1 + (1 - d) / denom, 1e-5);
  EXPECT_NEAR(row.position_error, (x * k * dt - v * d) / denom, 1e-5);

  Impedance curve{0.5f, 0.9f, 0.1f, 0.5f, 2};
  EXPECT_FLOAT_EQ(curve.evaluate(0), 0.5f);
  EXPECT_NEAR(curve.evaluate(0.025f), 0.5f + 0.4f * (0.0625f / 0.5f), 1e-6);  // below middle
  EXPECT_NEAR(curve.evaluate(-0.075f), 0.5f + 0.4f * (1 - 0.0625f / 0.5f), 1e-6);
  Impedance linear{0.5f, 0.9f, 0.1f, 0.5f, 1};
  EXPECT_NEAR(linear.evaluate(0.05f), 0.7f, 1e-6);
  Impedance bad{0.5f, 0.9f, 0.1f, 0.5f, 0.5f};
  EXPECT_THROW(
      {
        try {
          bad.evaluate(0.05f);
        } catch (const kavel_utils::Fatal& e) {
          EXPECT_STREQ(e.what(), "assertion failed: self.power >= 1.0");
          throw;
        }
      },
      kavel_utils::Fatal);
}

TEST(RowParams, NonPositiveDampingStaysFiniteAndTendsToTheExplicitSpring) {
  // k·dt/2 < 2/dt: the clamp leaves b' = 0. The floored row must be finite, and
  // its unconstrained impulse −rhs/(A·scale) must equal the explicit spring
  // impulse −k·x·dt / A (acceleration spring) or −k·x·dt (force spring).
  const Real k = 2500, x = -0.004f, dt = 0.01f, A = 0.5f;
  auto as = desc(ForceType::AccelerationSpring, {k, 0}).row_params(x, 0, dt, 0, kInf, true);
  ASSERT_TRUE(std::isfinite(as.inv_eff_mass_scale) && std::isfinite(as.position_error));
  EXPECT_NEAR(-as.position_error / (A * as.inv_eff_mass_scale), -k * x * dt / A, 1e-3);
  auto fs = desc(ForceType::ForceSpring, {k, -1}).row_params(x, 0, dt, 0, kInf, false);
  ASSERT_TRUE(std::isfinite(fs.inv_eff_mass_add) && std::isfinite(fs.position_error));
  EXPECT_NEAR(-fs.position_error / (A + fs.inv_eff_mass_add), -k * x * dt, 1e-3);
  // Impedance that reaches d = 0 with no damping: no force, still finite.
  auto imp = desc(ForceType::ImpedanceSpring, {k, 0, 0, 0.9f, 0.1f, 0.5f, 1})
                 .row_params(0, 0, dt, 0, kInf, false);
  EXPECT_TRUE(std::isfinite(imp.inv_eff_mass_scale) && std::isfinite(imp.position_error));
  // dmax = 0 (or below) with a non-degenerate curve: finite, computed as saturated.
  for (Real dmax : {Real(0), Real(-0.5)}) {
    auto z = desc(ForceType::ImpedanceSpring, {k, 10, 0.5f, dmax, 0.1f, 0.5f, 1})
                 .row_params(x, 0.2f, dt, 0, kInf, false);
    EXPECT_TRUE(std::isfinite(z.inv_eff_mass_scale) && std::isfinite(z.position_error)) << dmax;
  }
}

TEST(ConstraintBuffer, DropsTinyEntriesSortsAndChecksFriction) {
  UnilateralBuffer buf;
  buf.reset(10);
  UnilateralRowInfo row;
  JacobianEntry only_tiny[] = {{1, 1e-4f}};
  EXPECT_FALSE(buf.push_row(only_tiny, row, 0));
  EXPECT_EQ(buf.row_offsets.size(), 1u);
  EXPECT_THROW(require_pushed(false), kavel_utils::Fatal);

  JacobianEntry mixed[] = {{7, 2.0f}, {2, 1e-5f}, {3, -1.0001e-4f}, {5, -1e-4f}};
  EXPECT_TRUE(buf.push_row(mixed, row, 0.25f));
  EXPECT_EQ(buf.row_offsets, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(buf.col_indices, (std::vector<uint64_t>{3, 7}));
  EXPECT_EQ(buf.warm_starts, (std::vector<Real>{0.25f}));

  UnilateralRowInfo friction;
  friction.tangent_friction = TangentFriction::of(1, 0.5f);  // == row count: not pushed yet
  JacobianEntry one[] = {{0, 1.0f}};
  try {
    buf.push_row(one, friction, 0);
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "assertion failed: friction.normal_jacobi_index < constraint_index");
  }
  EXPECT_EQ(buf.row_count(), 1u);
  EXPECT_EQ(buf.values.size(), 2u);
  friction.tangent_friction = TangentFriction::of(0, 0.5f);
  EXPECT_TRUE(buf.push_row(one, friction, 0));
}
