// Actuators at work, stepped by the C++ core:
//
//   A  a two-link arm (two 0.4 m capsules on hinges about y) whose position
//      actuators (kp 200, critically damped, force range +-100 N·m) bring it
//      from hanging straight down to the targets 0.6 and -0.9 rad against
//      gravity. A position servo settles where kp (target - q) balances the
//      gravity torque, so the shoulder rests a little short of its target;
//   B  a box on a straight conveyor whose roller a velocity actuator holds at
//      2 rad/s; with gain 0.25 friction carries the box at 0.5 m/s.
//
// Every half second the demo prints the arm's angles against the targets and
// the box's speed.
#include <cmath>

#include <fmt/core.h>

#include "kavelune-actuator/low/model.h"
#include "kavelune-conveyor/testing/actuation_scene.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune/step/world_step.h"

namespace bsd = brevant_scene_descriptor;
using namespace kavelune_hl::testing;

namespace {

bsd::Actuator actuator(bsd::ActuatorType type, std::string joint, std::optional<bsd::Range> range) {
  bsd::Actuator a;
  a.actuator_type = std::move(type);
  a.target.value = bsd::ActuatorTarget::Joint{std::move(joint)};
  a.forcerange = range;
  a.gear = {1, 0, 0, 0, 0, 0};
  return a;
}

bsd::World scene() {
  bsd::World w;
  bsd::Link lower = make_link("lower", v3(0, 0, -0.4f), {hinge(v3(0, 1, 0), {}, "elbow")},
                              {capsule_geom(0.03f, 0.17f, v3(0, 0, -0.2f))});
  bsd::Body arm;
  arm.link = make_link("upper", v3(0, 2, 2), {hinge(v3(0, 1, 0), {}, "shoulder")},
                       {capsule_geom(0.03f, 0.17f, v3(0, 0, -0.2f))}, {std::move(lower)});
  w.hierarchy.bodies.push_back(std::move(arm));
  bsd::Body belt;
  belt.link = make_link("belt", {}, {}, {box_geom(v3(3, 0.5f, 0.05f), v3(0, 0, -0.05f))});
  w.hierarchy.bodies.push_back(std::move(belt));
  bsd::Body roller;
  roller.link =
      make_link("roller", v3(0, -2, 1), {hinge(v3(0, 1, 0), {}, "spin")}, {sphere_geom(0.05f)});
  w.hierarchy.bodies.push_back(std::move(roller));
  bsd::Body box;
  box.free = bsd::FreeJoint{"box"};
  box.link = make_link("box", v3(-2, 0, 0.1f), {}, {box_geom(v3(0.1f, 0.1f, 0.1f))});
  w.hierarchy.bodies.push_back(std::move(box));

  const bsd::ActuatorType servo{
      bsd::ActuatorType::Position{{200, 1, bsd::DampingType::Dampratio, 0}}};
  w.actuators.push_back(actuator(servo, "shoulder", bsd::Range{-100, 100}));
  w.actuators.push_back(actuator(servo, "elbow", bsd::Range{-100, 100}));
  w.actuators.push_back(
      actuator({bsd::ActuatorType::Velocity{100}}, "spin", bsd::Range{-1000, 1000}));
  bsd::Plugin conveyor;
  conveyor.name = "kavelune.conveyor";
  conveyor.instances.push_back(
      {"belt", {{"body", "belt"}, {"joint", "spin"}, {"gain", "0.25"}, {"axis", "1 0 0"}}});
  w.extension.plugins["kavelune.conveyor"] = conveyor;
  return w;
}

}  // namespace

int main() {
  const auto model = kavelune_conveyor::testing::compile_actuation(scene());
  auto world = kavelune_core::model::new_world_data(model);
  const float targets[] = {0.6f, -0.9f, 2.0f};
  kavelune_actuator::ActuatorData::set_ctrls(world, targets, 0);
  const double dt = 0.002;
  fmt::print("A: two-link arm to ({}, {}) rad; B: conveyor at gain 0.25 x 2 rad/s = 0.5 m/s\n",
             targets[0], targets[1]);
  fmt::print("{:>6} {:>10} {:>10} {:>10} {:>10} {:>10}\n", "t [s]", "shoulder", "target", "elbow",
             "target", "box [m/s]");
  for (int i = 1; i <= 1500; ++i) {
    kavelune::step_world(model, world);
    if (i % 250 != 0) continue;
    const auto& d = world.get<kavelune_core::data::DofKinematics>();
    // Dofs: shoulder, elbow, roller, then the box's translation and rotation.
    const double speed = std::hypot(d.dof_vel[3], d.dof_vel[4]);
    fmt::print("{:6.2f} {:10.4f} {:10.4f} {:10.4f} {:10.4f} {:10.4f}\n", i * dt, d.dof_pos[0],
               targets[0], d.dof_pos[1], targets[1], speed);
  }
  return 0;
}
