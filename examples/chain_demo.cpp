// Two hinge mechanisms swinging under gravity, stepped by the C++ core:
//
//   A  a double pendulum (two 1 m rods) released horizontal: only gravity
//      acts, yet its energy creeps upwards in proportion to dt (about 5 % per
//      second at dt = 0.01 s): the step is semi-implicit Euler in the joint
//      velocities, first order and, as the inertia changes with the angles,
//      not symplectic. A single pendulum (constant inertia) keeps its energy;
//   B  a three-rod chain (0.5 m rods) released at 60 degrees whose middle
//      joint has a hard limit of +-30 degrees: the limit must hold, and each
//      impact on it is inelastic, so B also loses energy at the impacts.
//
// Every half second the demo prints the joint angles and each mechanism's
// energy (kinetic from the link velocities and inertias, potential from the
// links' centres of mass) with its drift since the start, then a summary.
//
//   chain_demo [dt]   time step in seconds; the model's default otherwise
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <fmt/core.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune_core;
using model::Index;

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;
constexpr double kSeconds = 5.0;
constexpr double kPrintEvery = 0.5;
constexpr double kLimitDeg = 30.0;
constexpr double kLimitToleranceDeg = 1.0;  // a hard limit is corrected over a few steps

// A slender 1 kg rod hanging from its joint along -z.
model::LinkDesc rod(Index parent, const Vec3& offset, Real length) {
  return testing::hinge_link(
      parent, Vec3::UnitY(), offset,
      testing::box_inertia(1, Vec3(0.02, 0.02, length / 2), Vec3(0, 0, -length / 2)));
}

struct Scene {
  model::BuiltScene built;
  std::vector<Index> pendulum;  // links of A
  std::vector<Index> chain;     // links of B
  Index limited = 0;            // B's limited link
};

Scene build_scene() {
  Scene s;
  model::SceneBuilder b;
  const Index a1 = b.add_link(rod(0, Vec3::Zero(), 1));
  s.pendulum = {a1, b.add_link(rod(a1, Vec3(0, 0, -1), 1))};

  const Index c1 = b.add_link(rod(0, Vec3(3, 0, 0), Real(0.5)));
  model::LinkDesc mid = rod(c1, Vec3(0, 0, -0.5), Real(0.5));
  mid.lower = Real(-kLimitDeg / kDeg);
  mid.upper = Real(kLimitDeg / kDeg);
  mid.limit_force = {model::ForceType::Hard, {0, Real(0.2)}};  // no bounce, erp 0.2
  const Index c2 = b.add_link(mid);
  s.chain = {c1, c2, b.add_link(rod(c2, Vec3(0, 0, -0.5), Real(0.5)))};
  s.limited = c2;

  b.build_articulations();
  b.build_dof_link_map();
  s.built = b.finish();
  return s;
}

// Link poses and velocities for given joint positions and velocities,
// recomputed here so the energy matches what the step just wrote.
struct Kinematics {
  data::LinkKinematics links;
  data::GlobalTransforms poses;

  explicit Kinematics(const model::LowPhyScene& scene)
      : links(data::new_link_kinematics(scene.link_count())),
        poses{data::new_link_pose_buffer(scene)} {}

  void update(const model::LowPhyScene& scene, const data::DofKinematics& dofs) {
    data::forward_kinematics_chain(scene, links, poses, dofs);
  }
};

// Kinetic plus potential energy of the given links. The inertia is about the
// link origin in link coordinates and the velocity is (w; velocity of the
// origin) in the same frame, so T = w.I w / 2 + u.(w x h) + m u.u / 2 with
// h = m c; the centre of mass sits at r + E^T c in the world.
double energy(const std::vector<Index>& links, const model::LinkInertias& inertias,
              const Kinematics& k, const Vec3& gravity) {
  double e = 0;
  for (Index i : links) {
    const model::LinkInertia& in = inertias.items.at(i);
    const Vec6& v = k.links.velocities.at(i);
    const Vec3 w = v.head<3>(), u = v.tail<3>();
    const Vec3 h = in.first_moment();
    e += 0.5 * w.dot(in.rotational() * w) + u.dot(w.cross(h)) + 0.5 * in.mass * u.squaredNorm();
    const SpatialTransform& x = k.poses.items.at(i);
    e -= gravity.dot(in.mass * x.r + x.E.transpose() * h);
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  model::Options options;
  if (argc > 1) {
    const double dt = std::atof(argv[1]);
    if (!(dt > 0 && dt <= 0.1)) {
      fmt::print(stderr, "usage: chain_demo [dt], 0 < dt <= 0.1 seconds\n");
      return 2;
    }
    options.timestep = Real(dt);
  }
  const double dt = options.timestep;

  Scene s = build_scene();
  const AnySet model = kavelune::testing::make_step_model(std::move(s.built), options);
  AnySet world = model::new_world_data(model);

  const auto& scene = model.get<model::LowPhyScene>();
  const auto& inertias = model.get<model::LinkInertias>();
  const auto& g = model.get<model::Options>().gravity;
  const Vec3 gravity(g[0], g[1], g[2]);
  auto pos_index = [&](Index link) {
    return scene.joints.at(scene.links.at(link).joint).dof_pos_index;
  };
  auto& dofs = world.get_mut<data::DofKinematics>();
  auto angle = [&](Index link) { return dofs.dof_pos.at(pos_index(link)) * kDeg; };

  // Potential energy is measured from the rest pose (every rod hanging), so
  // both energies are positive and a drift in percent means something.
  Kinematics k(scene);
  k.update(scene, dofs);
  const double rest_a = energy(s.pendulum, inertias, k, gravity);
  const double rest_b = energy(s.chain, inertias, k, gravity);

  dofs.dof_pos.at(pos_index(s.pendulum[0])) = Real(90 / kDeg);
  dofs.dof_pos.at(pos_index(s.chain[0])) = Real(60 / kDeg);
  k.update(scene, dofs);
  const double ea0 = energy(s.pendulum, inertias, k, gravity) - rest_a;
  const double eb0 = energy(s.chain, inertias, k, gravity) - rest_b;

  fmt::print(
      "Kavelune C++ core: two hinge mechanisms under gravity, dt = {:g} s, {:g} s simulated\n", dt,
      kSeconds);
  fmt::print("A: double pendulum, 2 rods of 1 m and 1 kg, released horizontal\n");
  fmt::print(
      "B: 3 rods of 0.5 m and 1 kg, released at 60 deg; joint b2 has a hard limit of "
      "+-{} deg\n",
      kLimitDeg);
  fmt::print(
      "E: kinetic + potential energy in J, zero when hanging at rest; dE: drift since t = 0\n\n");
  fmt::print("{:>5} | {:>7} {:>7} {:>8} {:>7} | {:>7} {:>7} {:>7} {:>8} {:>7}\n", "t [s]", "a1 deg",
             "a2 deg", "E_A", "dE_A", "b1 deg", "b2 deg", "b3 deg", "E_B", "dE_B");

  auto pct = [](double de, double e0) { return 100.0 * de / e0; };
  double drift_a = 0, drift_b = 0, peak_limited = 0;  // drifts: signed, largest magnitude
  const Index limited_pos = pos_index(s.limited);
  const long steps = std::lround(kSeconds / dt);
  const long every = std::max(1L, std::lround(kPrintEvery / dt));
  for (long n = 0; n <= steps; ++n) {
    if (n > 0) kavelune::step_world(model, world);
    k.update(scene, dofs);
    const double ea = energy(s.pendulum, inertias, k, gravity) - rest_a;
    const double eb = energy(s.chain, inertias, k, gravity) - rest_b;
    if (std::abs(ea - ea0) > std::abs(drift_a)) drift_a = ea - ea0;
    if (std::abs(eb - eb0) > std::abs(drift_b)) drift_b = eb - eb0;
    peak_limited = std::max(peak_limited, std::abs(double(dofs.dof_pos.at(limited_pos))) * kDeg);
    if (n % every == 0) {
      fmt::print(
          "{:5.2f} | {:7.1f} {:7.1f} {:8.3f} {:+6.1f}% | {:7.1f} {:7.1f} {:7.1f} {:8.3f} "
          "{:+6.1f}%\n",
          double(n) * dt, angle(s.pendulum[0]), angle(s.pendulum[1]), ea, pct(ea - ea0, ea0),
          angle(s.chain[0]), angle(s.chain[1]), angle(s.chain[2]), eb, pct(eb - eb0, eb0));
    }
  }

  const bool held = peak_limited <= kLimitDeg + kLimitToleranceDeg;
  fmt::print(
      "\nlargest energy drift: A {:+.2f}%, B {:+.2f}%; b2 peaked at {:.2f} deg against its "
      "+-{} deg limit: {}\n",
      pct(drift_a, ea0), pct(drift_b, eb0), peak_limited, kLimitDeg,
      held ? fmt::format("held (within {} deg)", kLimitToleranceDeg) : "EXCEEDED");
  return held ? 0 : 1;
}
