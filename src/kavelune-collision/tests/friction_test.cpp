// Sliding and rolling friction through whole steps, against analytic truths:
// a box sliding down a slope at g (sin θ − μ cos θ) or resting when
// tan θ ≤ μ, for every friction pyramid and solver; a kicked box that slides
// without leaving the ground; a sphere rolling without slip at (5/7) g sin θ.
//
// The slopes tilt gravity over a level plane, so that the downhill direction
// can be set to any azimuth of the contact's tangent plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;
using kavelune_core::Vec3;
namespace km = kavelune_core::model;

constexpr Real kG = Real(9.81);
constexpr Real kPi = std::numbers::pi_v<Real>;

// One solver configuration: the kind and, for the projected solvers, the
// back end (the sparse one is forced through the environment).
struct Solver {
  const char* name;
  kavelune_core::SolverKind kind;
  const char* backend;  // nullptr: automatic
};
constexpr Solver kSolvers[] = {{"PGS", kavelune_core::SolverKind::PGS, "dense"},
                               {"sparse PGS", kavelune_core::SolverKind::PGS, "sparse"},
                               {"Newton", kavelune_core::SolverKind::Newton, nullptr}};

class BackendScope {
 public:
  explicit BackendScope(const char* backend) {
    if (backend) {
      setenv("KAVELUNE_SOLVER_BACKEND", backend, 1);
    } else {
      unsetenv("KAVELUNE_SOLVER_BACKEND");
    }
  }
  ~BackendScope() { unsetenv("KAVELUNE_SOLVER_BACKEND"); }
};

const kavelune_core::SpatialTransform& pose(const AnySet& world, std::size_t link) {
  return world.get<kavelune_core::data::GlobalTransforms>().items.at(link);
}

std::span<Real> dof_vel(AnySet& world) {
  return world.get_mut<kavelune_core::data::DofKinematics>().dof_vel;
}

// Gravity of magnitude g tilted by `slope` toward the azimuth `psi` of the
// level plane: the plane seen from the body is an incline whose downhill
// direction is `downhill`.
void tilt_gravity(AnySet& model, Real slope, Real psi, Vec3* downhill) {
  const Vec3 d(std::cos(psi), std::sin(psi), 0);
  const Vec3 g = kG * (std::sin(slope) * d - std::cos(slope) * Vec3::UnitZ());
  model.get_mut<km::Options>().gravity = {g.x(), g.y(), g.z()};
  if (downhill) *downhill = d;
}

void steps(const AnySet& model, AnySet& world, int n) {
  for (int i = 0; i < n; ++i) kavelune::step_world(model, world);
}

// Acceleration of the box of "box_on_plane" along the downhill direction of
// a slope of `slope_deg` toward `psi`, from s(t) − 2 s(t/2) = a t²/4 over
// t = 0.6 s after settling (independent of the speed after settling).
Real box_slide_acceleration(const Solver& solver, std::uint64_t directions, Real mu, Real slope_deg,
                            Real psi) {
  BackendScope scope(solver.backend);
  ContactSceneParams p;
  p.mu = mu;
  p.friction_model = directions;
  p.solver_kind = solver.kind;
  AnySet model = kavelune::testing::contact_scene("box_on_plane", p);
  Vec3 down;
  tilt_gravity(model, slope_deg * kPi / 180, psi, &down);
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_plane", p);
  steps(model, world, 10);
  const Vec3 start = pose(world, 2).r;
  const int n = 300;
  const Real t = n * p.timestep;
  steps(model, world, n / 2);
  const Real half = (pose(world, 2).r - start).dot(down);
  steps(model, world, n / 2);
  const Real s = (pose(world, 2).r - start).dot(down);
  return 4 * (s - 2 * half) / (t * t);
}

// The pyramid's directions in the level plane are the azimuths
// π/2 + kπ/n (the first tangent is the normal crossed with the x axis).
Real pyramid_azimuth(std::uint64_t n, Real k) {
  return kPi / 2 + k * kPi / Real(n);
}

// Box on a 20° slope (tan θ = 0.364): with μ = 0.2 it slides at
// g (sin θ − μ cos θ) along every direction of every pyramid; with μ = 0.5
// it rests, whichever of them points downhill. The bounds of a pyramid's rows are set so that each
// of its own directions meets μ exactly; halfway between two of them the effective friction is the
// polygon's own: μ / cos(π / 2n) for even n (the directions are the polygon's inner points) and μ
// cos(π / 2n) for odd n (they are its corners). The elliptic cone of the Newton solver gives μ at
// every azimuth.
TEST(Friction, BoxOnSlopeMeetsMuAlongEveryPyramidDirection) {
  const Real slope = 20, th = slope * kPi / 180;
  const Real mu = Real(0.2);
  const Real expected = kG * (std::sin(th) - mu * std::cos(th));
  for (const Solver& solver : kSolvers) {
    for (std::uint64_t n = 2; n <= 5; ++n) {
      for (std::uint64_t k = 0; k < n; ++k) {
        const Real az = pyramid_azimuth(n, Real(k));
        const Real a = box_slide_acceleration(solver, n, mu, slope, az);
        EXPECT_NEAR(a, expected, 0.02 * expected)
            << solver.name << " n " << n << " direction " << k;
        const Real rest = box_slide_acceleration(solver, n, Real(0.5), slope, az);
        EXPECT_NEAR(rest, 0, 0.01) << solver.name << " n " << n << " at rest, direction " << k;
      }
      const Real c = std::cos(kPi / Real(2 * n));
      const Real polygon = solver.kind == kavelune_core::SolverKind::Newton ? 1
                           : n % 2 == 0                                     ? 1 / c
                                                                            : c;
      const Real a = box_slide_acceleration(solver, n, mu, slope, pyramid_azimuth(n, Real(0.5)));
      const Real mu_eff = (std::sin(th) - a / kG) / std::cos(th);
      EXPECT_NEAR(mu_eff / mu, polygon, 0.02) << solver.name << " n " << n << " halfway";
    }
  }
}

// A box kicked along the plane slides to rest without leaving it: the
// highest rise of its centre over its resting height stays within a
// fraction of a millimetre. The Newton solver's elliptic cone lifts a sliding
// body by design (its normal impulse vanishes only once the normal velocity
// reaches μ times the friction rows' value), so it may hop off the margin
// briefly; it is held to a few times the projected solvers' rise.
TEST(Friction, KickedBoxSlidesWithoutHopping) {
  struct Case {
    Real kick, max_rise, newton_max_rise;
  };
  for (const Case& c : {Case{Real(0.5), Real(0.0002), Real(0.001)},
                        Case{1, Real(0.0005), Real(0.002)}, Case{2, Real(0.003), Real(0.0045)}}) {
    for (const Solver& solver : kSolvers) {
      BackendScope scope(solver.backend);
      ContactSceneParams p;
      p.mu = Real(0.5);
      p.friction_model = 2;
      p.solver_kind = solver.kind;
      AnySet model = kavelune::testing::contact_scene("box_on_plane", p);
      AnySet world = kavelune::testing::contact_scene_world(model, "box_on_plane", p);
      steps(model, world, 100);
      const Real rest = pose(world, 2).r.z();
      dof_vel(world)[0] = c.kick;
      Real rise = 0;
      int airborne = 0;
      for (int i = 0; i < 500; ++i) {
        kavelune::step_world(model, world);
        rise = std::max(rise, pose(world, 2).r.z() - rest);
        airborne += world.get<ContactData>().contacts.empty();
      }
      const bool newton = solver.kind == kavelune_core::SolverKind::Newton;
      EXPECT_LE(rise, newton ? c.newton_max_rise : c.max_rise) << solver.name << " kick " << c.kick;
      if (!newton) {
        EXPECT_EQ(airborne, 0) << solver.name << " kick " << c.kick;
      }
      // Friction μ g stops even the fastest kick within 0.4 s.
      EXPECT_NEAR(dof_vel(world)[0], 0, 1e-3) << solver.name << " kick " << c.kick;
    }
  }
}

// A sphere released on a 10° slope rolls without slipping: after 1 s its
// slip speed v − ωr stays below 5 mm/s and its speed is within 0.3 % of
// (5/7) g sin θ t, for every solver and friction pyramid.
TEST(Friction, SphereRollsDownASlopeWithoutCreep) {
  const Real th = 10 * kPi / 180, r = Real(0.1);
  for (const Solver& solver : kSolvers) {
    for (std::uint64_t n : {2, 4}) {
      BackendScope scope(solver.backend);
      ContactSceneParams p;
      p.friction_model = n;
      p.solver_kind = solver.kind;
      AnySet model = kavelune::testing::contact_scene("sphere_on_plane", p);
      tilt_gravity(model, th, 0, nullptr);
      AnySet world = kavelune::testing::contact_scene_world(model, "sphere_on_plane", p);
      const int count = int(1 / p.timestep);
      steps(model, world, count);
      // Translation dofs 0-2, rotation 3-5; the spin about y stays about y.
      const Real v = dof_vel(world)[0], w = dof_vel(world)[4];
      const Real expected = Real(5) / 7 * kG * std::sin(th) * count * p.timestep;
      EXPECT_LT(std::fabs(v - w * r), Real(0.005)) << solver.name << " n " << n;
      EXPECT_NEAR(v / expected, 1, 0.003) << solver.name << " n " << n;
    }
  }
}

}  // namespace
}  // namespace kavelune_collision
