// A warmed-up step of a resting box carrying every sensor kind (frame,
// accelerometer, joint-free subtree, touch, contact, a static and a
// scanning lidar) allocates nothing.
#include <gtest/gtest.h>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-sensors/builder.h"
#include "kavelune-sensors/model.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

namespace bsd = brevant_scene_descriptor;

TEST(SteadyState, SensorStagesAllocateNothing) {
  auto rec = kavelune::testing::contact_scene_records("box_on_plane");
  auto& w = rec.world;
  w.hierarchy.geoms.at(0).name = "floor";
  auto& box = w.hierarchy.bodies.at(0).link;
  box.geoms.at(0).name = "box";
  bsd::Site zone;
  zone.name = "sole";
  zone.shape = bsd::SiteShape::Box;
  zone.size = {0.12f, 0.12f, 0.02f};
  zone.position = {{0, 0, -0.1f}};
  box.sites = {zone};
  bsd::Site eye;
  eye.name = "eye";
  eye.position = {{-1, 0, 0.1f}};
  w.hierarchy.sites = {eye};
  const std::string link = *box.name;
  w.sensors.frame = {{"p",
                      {bsd::ObjectType::Geom{"box"}},
                      {bsd::FrameSensorRef::World{}},
                      bsd::FrameSensorType::FrameLinVel},
                     {"a",
                      {bsd::ObjectType::Geom{"box"}},
                      {bsd::FrameSensorRef::World{}},
                      bsd::FrameSensorType::FrameLinAcc}};
  w.sensors.subtree = {{"L", link, bsd::SubtreeSensorType::AngMom}};
  w.sensors.touch = {{"t", "sole"}};
  w.sensors.contact = {{"c",
                        {bsd::ContactMatch::GeomPair{{"floor", "box"}}},
                        4,
                        {true, true, true, true, true, true, true},
                        bsd::ContactSensorReduce::MaxForce}};
  bsd::LidarSensor l;
  l.site = "eye";
  l.cutoff = 5;
  l.pattern = {bsd::LidarPattern::Rings{{0, 10}, 90, {45, 135}}};
  w.sensors.lidar = {l, l};
  w.sensors.lidar[1].hz = 50;
  const auto model = kavelune::testing::make_contact_model(
      w, std::move(rec.extras), [](kavelune_hl::CompileContext& ctx) {
        return kavelune_sensors::SensorModelBuilder{}.build(ctx);
      });
  auto world = kavelune::testing::contact_scene_world(model, "box_on_plane");
  for (int n = 0; n < 20; ++n) kavelune::step_world(model, world);  // warm-up
  g_allocations = 0;
  g_counting = true;
  for (int n = 0; n < 100; ++n) kavelune::step_world(model, world);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GT(world.get<kavelune_sensors::SensorData>().values.size(), 500u);
}
