#pragma once
// A resting 2 kg box carrying every sensor kind: frame velocity and
// accelerometer on its geom, its subtree's angular momentum, a touch zone
// under it, a floor-box contact sensor, and three lidars on a site beside it
// (a static one, a scanning one, and a static grid of more than one work
// chunk). Shared by the allocation test and the thread-count probe, with
// the compile of a scene with sensors that every sensor test uses.

#include "kavelune-sensors/builder.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_sensors::testing {

// A contact-ready model of `w` with its sensors built.
inline kavelune_core::AnySet compile_with_sensors(const brevant_scene_descriptor::World& w,
                                                  kavelune_hl::testing::CompileExtras extras = {}) {
  return kavelune::testing::make_contact_model(
      w, std::move(extras),
      [](kavelune_hl::CompileContext& ctx) { return SensorModelBuilder{}.build(ctx); });
}

inline kavelune_core::AnySet all_sensors_box_model() {
  namespace bsd = brevant_scene_descriptor;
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
  bsd::LidarSensor grid = l;
  grid.pattern = {bsd::LidarPattern::Grid{360, 4, {0, 360}, {-10, 10}}};
  w.sensors.lidar = {l, l, grid};
  w.sensors.lidar[1].hz = 50;
  return compile_with_sensors(w, std::move(rec.extras));
}

}  // namespace kavelune_sensors::testing
