// Conveyors carry a box: straight at gain x joint speed, circular at that
// times the radius.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "kavel-utils/testing/command_output.h"
#include "kavelune-actuator/builder.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-conveyor/lib.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavelune_core::AnySet;
using namespace kavelune_hl::testing;

// A fixed belt under a free 1 kg box, and a roller hinge held at 2 rad/s by
// a velocity actuator, which drives the belt's surface.
bsd::World conveyor_scene(std::map<std::string, std::string> config, bsd::Vec3f box_at) {
  bsd::World w;
  bsd::Body belt;
  belt.link = make_link("belt", {}, {}, {box_geom(v3(2, 2, 0.05f), v3(0, 0, -0.05f))});
  w.hierarchy.bodies.push_back(std::move(belt));
  bsd::Body roller;
  roller.link =
      make_link("roller", v3(0, 0, -3), {hinge(v3(0, 1, 0), {}, "spin")}, {sphere_geom(0.05f)});
  w.hierarchy.bodies.push_back(std::move(roller));
  bsd::Body box;
  box.free = bsd::FreeJoint{"box"};
  box.link = make_link("box", box_at, {}, {box_geom(v3(0.05f, 0.05f, 0.05f), {}, 1000)});
  w.hierarchy.bodies.push_back(std::move(box));
  bsd::Actuator drive;
  drive.actuator_type.value = bsd::ActuatorType::Velocity{100};
  drive.target.value = bsd::ActuatorTarget::Joint{"spin"};
  drive.forcerange = bsd::Range{-1000, 1000};
  drive.gear = {1, 0, 0, 0, 0, 0};
  w.actuators.push_back(drive);
  config["body"] = "belt";
  config["joint"] = "spin";
  config["gain"] = "0.25";
  bsd::Plugin p;
  p.name = "kavelune.conveyor";
  p.instances.push_back({"belt", config});
  w.extension.plugins["kavelune.conveyor"] = p;
  return w;
}

AnySet compile_scene(const bsd::World& w) {
  CompileExtras extras;
  extras.options.timestep = 0.002f;
  return kavelune::testing::make_contact_model(
      w, std::move(extras), [](kavelune_hl::CompileContext& ctx) {
        if (auto r = kavelune_conveyor::ConvyorModelBuilder{}.build(ctx); !r) return r;
        return kavelune_actuator::ActuatorModelBuilder{}.build(ctx);
      });
}

// The box's linear velocity after `steps` steps with the roller at 2 rad/s.
kavelune_core::Vec3 box_velocity(const bsd::World& w, int steps) {
  AnySet model = compile_scene(w);
  AnySet world = km::new_world_data(model);
  const float two[] = {2};
  kavelune_actuator::ActuatorData::set_ctrls(world, two, 0);
  for (int i = 0; i < steps; ++i) kavelune::step_world(model, world);
  const auto& v = world.get<kd::DofKinematics>().dof_vel;
  // Dofs: the roller's hinge, then the box's translation and rotation.
  EXPECT_NEAR(v[0], 2, 1e-3);
  return {v[1], v[2], v[3]};
}

TEST(Conveyor, StraightBeltCarriesTheBoxAtGainTimesJointSpeed) {
  const auto v = box_velocity(conveyor_scene({{"axis", "1 0 0"}}, v3(0, 0, 0.05f)), 500);
  EXPECT_NEAR(v.x(), 0.5, 0.02 * 0.5);
  EXPECT_NEAR(v.y(), 0, 0.01);
}

TEST(Conveyor, CircularTableCarriesTheBoxAtItsRadius) {
  const auto v = box_velocity(
      conveyor_scene({{"type", "circular"}, {"axis", "0 0 1"}}, v3(0.4f, 0, 0.05f)), 100);
  EXPECT_NEAR(v.norm(), 0.2, 0.02 * 0.2);
  EXPECT_NEAR(v.y(), 0.2, 0.02 * 0.2);
}

TEST(Conveyor, BadInstancesAreCompileErrors) {
  struct Case {
    std::map<std::string, std::string> config;
    std::string message;
  };
  const Case cases[] = {
      {{{"joint", "spin"}}, "body is required"},
      {{{"body", "belt"}, {"joint", "spin"}, {"type", "x"}}, "Unknown conveyor type: x"},
      {{{"body", "belt"}}, "joint is required"},
      {{{"body", "belt"}, {"joint", "spin"}, {"axis", "0 0 0"}},
       "conveyor on belt has an axis without direction"},
      {{{"body", "nope"}, {"joint", "spin"}}, "Link id 'nope' not found in the model"},
  };
  for (const Case& c : cases) {
    bsd::World w = conveyor_scene({}, v3(0, 0, 0.05f));
    w.extension.plugins["kavelune.conveyor"].instances[0].config = c.config;
    auto model = compile_link_tree(w, {}, [](kavelune_hl::CompileContext& ctx) {
      return kavelune_conveyor::ConvyorModelBuilder{}.build(ctx);
    });
    ASSERT_FALSE(model) << c.message;
    EXPECT_EQ(model.error().message(), c.message);
  }
  // Two instances on one body.
  bsd::World w = conveyor_scene({}, v3(0, 0, 0.05f));
  auto& inst = w.extension.plugins["kavelune.conveyor"].instances;
  inst.push_back(inst[0]);
  auto model = compile_link_tree(w, {}, [](kavelune_hl::CompileContext& ctx) {
    return kavelune_conveyor::ConvyorModelBuilder{}.build(ctx);
  });
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message(), "conveyor body belt is named by two instances");
}

}  // namespace

namespace {

// A fixed plate with a 1 kg box touching it from below; an adhesion
// actuator on the plate with gain 20.
TEST(Adhesion, PlateHoldsABoxUnderItUntilReleased) {
  for (float ctrl : {1.0f, 0.0f}) {
    bsd::World w;
    bsd::Body plate;
    plate.link = make_link("plate", {}, {}, {box_geom(v3(0.5f, 0.5f, 0.05f), v3(0, 0, 1.05f))});
    w.hierarchy.bodies.push_back(std::move(plate));
    bsd::Body box;
    box.free = bsd::FreeJoint{"box"};
    box.link = make_link("box", v3(0, 0, 0.95f), {}, {box_geom(v3(0.05f, 0.05f, 0.05f), {}, 1000)});
    w.hierarchy.bodies.push_back(std::move(box));
    bsd::Actuator a;
    a.actuator_type.value = bsd::ActuatorType::Adhesion{20};
    a.target.value = bsd::ActuatorTarget::Link{"plate"};
    w.actuators.push_back(a);
    CompileExtras extras;
    extras.options.timestep = 0.002f;
    AnySet model = kavelune::testing::make_contact_model(
        w, std::move(extras), [](kavelune_hl::CompileContext& ctx) {
          return kavelune_actuator::ActuatorModelBuilder{}.build(ctx);
        });
    AnySet world = km::new_world_data(model);
    const float u[] = {ctrl};
    kavelune_actuator::ActuatorData::set_ctrls(world, u, 0);
    for (int i = 0; i < 500; ++i) kavelune::step_world(model, world);
    const double z = world.get<kd::DofKinematics>().dof_pos[2];
    if (ctrl > 0) {
      EXPECT_NEAR(z, 0.95, 2e-3);
    } else {
      EXPECT_LT(z, 0.95 - 0.5 * 9.81 * 0.9 * 0.9);
    }
  }
}

}  // namespace

namespace {

std::string run_probe(int threads) {
  return kavel_utils::testing::command_output(std::string(KAVEL_ACTUATION_PROBE) + " " +
                                              std::to_string(threads));
}

TEST(Actuation, WorldsStepBitwiseTheSameOnOneAndSixteenThreads) {
  const std::string one = run_probe(1);
  ASSERT_GT(one.size(), 1000u) << one;
  EXPECT_EQ(one, run_probe(16));
}

}  // namespace
