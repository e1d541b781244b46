// Sensor values against physics: joint coordinates, poses, accelerometers,
// subtree mass properties and contact forces of compiled scenes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "kavel-utils/testing/command_output.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune-sensors/batches.h"
#include "kavelune-sensors/builder.h"
#include "kavelune-sensors/model.h"
#include "kavelune-sensors/stages.h"
#include "kavelune-sensors/tests/all_sensors_scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_sensors {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using namespace kavelune_hl::testing;
using kavelune_sensors::testing::compile_with_sensors;
constexpr float kPi = std::numbers::pi_v<float>;

std::vector<Real> values(const AnySet& m, const AnySet& w, std::string_view name) {
  const auto v = sensor_values_by_name(m, w, name);
  if (!v) ADD_FAILURE() << "no sensor " << name;
  return v ? std::vector<Real>(v->begin(), v->end()) : std::vector<Real>{};
}

void expect_vec(const std::vector<Real>& got, std::vector<Real> want, Real tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

bsd::FrameSensor frame_sensor(std::string name, bsd::ObjectType obj, bsd::FrameSensorType t,
                              bsd::FrameSensorRef ref = {bsd::FrameSensorRef::World{}}) {
  return {std::move(name), std::move(obj), std::move(ref), t};
}
bsd::ObjectType link_obj(std::string n) {
  return {bsd::ObjectType::Link{std::move(n)}};
}
bsd::ObjectType geom_obj(std::string n) {
  return {bsd::ObjectType::Geom{std::move(n)}};
}

bsd::World world_of(bsd::Link link, bool free = false) {
  bsd::World w;
  bsd::Body b;
  b.link = std::move(link);
  if (free) b.free = bsd::FreeJoint{"free"};
  w.hierarchy.bodies.push_back(std::move(b));
  return w;
}

// A bob on a 1 m rod hinged about +y at the origin, a second hinge about x
// at the bob, and sensors on both.
bsd::World pendulum() {
  bsd::Geometry bob = sphere_geom(0.05f, v3(0, 0, -1));
  bob.name = "bob";
  bsd::Link tip =
      make_link("tip", v3(0, 0, -1), {hinge(v3(1, 0, 0), {}, "roll")}, {sphere_geom(0.02f)});
  bsd::World w = world_of(make_link("arm", {}, {hinge(v3(0, 1, 0), {}, "swing")}, {bob}, {tip}));
  auto& s = w.sensors;
  s.joint = {{"q", "swing", bsd::JointSensorType::JointPos},
             {"qd", "swing", bsd::JointSensorType::JointVel}};
  s.frame = {frame_sensor("bob_pos", geom_obj("bob"), bsd::FrameSensorType::FramePos),
             frame_sensor("bob_acc", geom_obj("bob"), bsd::FrameSensorType::FrameLinAcc),
             frame_sensor("bob_local", geom_obj("bob"), bsd::FrameSensorType::FramePos,
                          {bsd::FrameSensorRef::Local{}}),
             frame_sensor("bob_quat_local", geom_obj("bob"), bsd::FrameSensorType::FrameQuat,
                          {bsd::FrameSensorRef::Local{}}),
             frame_sensor("tip_quat", link_obj("tip"), bsd::FrameSensorType::FrameQuat),
             frame_sensor("tip_vel", link_obj("tip"), bsd::FrameSensorType::FrameLinVel)};
  return w;
}

TEST(SensorReadings, JointsAndPosesFollowTheForwardPass) {
  const AnySet m = compile_with_sensors(pendulum());
  AnySet w = km::new_world_data(m);
  auto& dofs = w.get_mut<kd::DofKinematics>();
  dofs.dof_pos = {0.3f, kPi};
  dofs.dof_vel = {0.5f, 0};
  kavelune::forward_world(m, w);  // no step: the forward graph fills the kinematics sensors
  expect_vec(values(m, w, "q"), {0.3f}, 0);
  expect_vec(values(m, w, "qd"), {0.5f}, 0);
  // Turning about +y by q carries (0, 0, -1) to (-sin q, 0, -cos q).
  expect_vec(values(m, w, "bob_pos"), {-std::sin(0.3f), 0, -std::cos(0.3f)}, 1e-5f);
  expect_vec(values(m, w, "bob_local"), {0, 0, 0}, 0);
  expect_vec(values(m, w, "bob_quat_local"), {0, 0, 0, 1}, 0);
  // The tip link, turned by 0.3 about y and then by pi about x.
  using Quat = Eigen::Quaternion<Real>;
  using AngleAxis = Eigen::AngleAxis<Real>;
  const Quat q = Quat(AngleAxis(Real(0.3), Vec3::UnitY())) * Quat(AngleAxis(kPi, Vec3::UnitX()));
  const auto tq = values(m, w, "tip_quat");
  const Real sign = tq[3] * q.w() + tq[0] * q.x() >= 0 ? 1 : -1;
  expect_vec(tq, {sign * q.x(), sign * q.y(), sign * q.z(), sign * q.w()}, 1e-5f);
  // Linear velocity of the tip: q' about y at radius 1.
  expect_vec(values(m, w, "tip_vel"), {-0.5f * std::cos(0.3f), 0, 0.5f * std::sin(0.3f)}, 1e-5f);
}

TEST(SensorReadings, QuatOfAHalfTurnAboutX) {
  bsd::World w = world_of(make_link("l", {}, {hinge(v3(1, 0, 0), {}, "h")}, {sphere_geom(0.1f)}));
  w.sensors.frame = {frame_sensor("q", link_obj("l"), bsd::FrameSensorType::FrameQuat)};
  const AnySet m = compile_with_sensors(w);
  AnySet d = km::new_world_data(m);
  d.get_mut<kd::DofKinematics>().dof_pos = {kPi};
  kavelune::forward_world(m, d);
  const auto q = values(m, d, "q");
  expect_vec({std::abs(q[0]), q[1], q[2], q[3]}, {1, 0, 0, 0}, 1e-6f);
}

TEST(SensorReadings, AccelerometerAtRestReadsTheReactionToGravity) {
  const AnySet m = compile_with_sensors(pendulum());
  AnySet w = km::new_world_data(m);
  kavelune::step_world(m, w);
  expect_vec(values(m, w, "bob_acc"), {0, 0, 9.81f}, 1e-3f);
}

TEST(SensorReadings, AccelerometerInFreeFallReadsNothing) {
  bsd::Geometry g = box_geom(v3(0.1f, 0.2f, 0.3f));
  g.name = "b";
  g.position = v3(0.1f, 0, 0);
  bsd::World w = world_of(make_link("body", v3(0, 0, 5), {}, {g}), true);
  w.sensors.frame = {frame_sensor("acc", geom_obj("b"), bsd::FrameSensorType::FrameLinAcc)};
  w.sensors.subtree = {{"vel", "body", bsd::SubtreeSensorType::LinVel}};
  CompileExtras ex;
  ex.options.timestep = 0.01f;
  const AnySet m = compile_with_sensors(w, std::move(ex));
  AnySet d = km::new_world_data(m);
  for (int i = 0; i < 100; ++i) {
    kavelune::step_world(m, d);
    const auto a = values(m, d, "acc");
    ASSERT_LT(std::hypot(a[0], a[1], a[2]), 1e-4f) << "step " << i;
  }
  kavelune::forward_world(m, d);
  expect_vec(values(m, d, "vel"), {0, 0, -9.81f}, 1e-3f);
}

TEST(SensorReadings, AccelerometerOnASpinningArmPointsToTheAxis) {
  bsd::Geometry tip = sphere_geom(0.05f, v3(0.5f, 0, 0));
  tip.name = "tip";
  bsd::World w = world_of(make_link("arm", {}, {hinge(v3(0, 0, 1), {}, "h")}, {tip}));
  w.sensors.frame = {frame_sensor("acc", geom_obj("tip"), bsd::FrameSensorType::FrameLinAcc),
                     frame_sensor("pos", geom_obj("tip"), bsd::FrameSensorType::FramePos)};
  const AnySet m = compile_with_sensors(w);
  AnySet d = km::new_world_data(m);
  d.get_mut<kd::DofKinematics>().dof_vel = {2};
  for (int i = 0; i < 20; ++i) {
    kavelune::step_world(m, d);
    const auto a = values(m, d, "acc");
    const auto p = values(m, d, "pos");
    const Vec3 inward = -Vec3(p[0], p[1], 0).normalized();
    // ω² r = 4 · 0.5 toward the axis; gravity is the vertical part.
    EXPECT_NEAR(Vec3(a[0], a[1], 0).dot(inward), 2.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(a[0], a[1]), 2.0f, 1e-3f);
    EXPECT_NEAR(a[2], 9.81f, 1e-3f);
  }
}

TEST(SensorReadings, SubtreeMassProperties) {
  // Two spheres of different mass; the subtree of the root holds both.
  bsd::Link child =
      make_link("c", v3(1, 0, 0), {hinge(v3(0, 0, 1), {}, "hc")}, {sphere_geom(0.2f)});
  bsd::World w = world_of(
      make_link("r", v3(0, 0, 1), {hinge(v3(0, 0, 1), {}, "hr")}, {sphere_geom(0.1f)}, {child}));
  w.sensors.subtree = {{"com", "r", bsd::SubtreeSensorType::Com},
                       {"com_c", "c", bsd::SubtreeSensorType::Com},
                       {"L", "r", bsd::SubtreeSensorType::AngMom}};
  const AnySet m = compile_with_sensors(w);
  AnySet d = km::new_world_data(m);
  kavelune::forward_world(m, d);
  const Real m1 = 1000 * 4.0f / 3 * kPi * 0.001f, m2 = 1000 * 4.0f / 3 * kPi * 0.008f;
  expect_vec(values(m, d, "com"), {m2 / (m1 + m2), 0, 1}, 1e-5f);
  expect_vec(values(m, d, "com_c"), {1, 0, 1}, 1e-6f);
  expect_vec(values(m, d, "L"), {0, 0, 0}, 0);
}

TEST(SensorReadings, AngularMomentumOfATorqueFreeBodyStaysConstant) {
  bsd::World w =
      world_of(make_link("body", v3(0, 0, 5), {}, {box_geom(v3(0.1f, 0.2f, 0.3f))}), true);
  w.sensors.subtree = {{"L", "body", bsd::SubtreeSensorType::AngMom}};
  CompileExtras ex;
  ex.options.timestep = 0.001f;
  const AnySet m = compile_with_sensors(w, std::move(ex));
  AnySet d = km::new_world_data(m);
  auto& v = d.get_mut<kd::DofKinematics>().dof_vel;
  v[3] = 0.05f;
  v[4] = 0;
  v[5] = 2;  // near the axis of largest inertia: a steady spin
  kavelune::forward_world(m, d);
  const auto L0 = values(m, d, "L");
  ASSERT_GT(std::hypot(L0[0], L0[1], L0[2]), 0.01f);
  for (int i = 0; i < 200; ++i) kavelune::step_world(m, d);
  kavelune::forward_world(m, d);
  const auto L1 = values(m, d, "L");
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(L1[k]));
    EXPECT_NEAR(L1[k], L0[k], 1e-4f);
  }
}

// The box of "box_on_plane" (2 kg) with a net-force and a max-force contact
// sensor between floor and box.
TEST(SensorReadings, ContactForcesUnderARestingBox) {
  auto rec = kavelune::testing::contact_scene_records("box_on_plane");
  rec.world.hierarchy.geoms.at(0).name = "floor";
  rec.world.hierarchy.bodies.at(0).link.geoms.at(0).name = "box";
  const bsd::ContactSensorReport all{true, true, false, true, true, true, false};
  rec.world.sensors.contact = {{"net",
                                {bsd::ContactMatch::GeomPair{{"floor", "box"}}},
                                1,
                                all,
                                bsd::ContactSensorReduce::NetForce},
                               {"max",
                                {bsd::ContactMatch::GeomPair{{"box", "floor"}}},
                                4,
                                {false, true, false, false, false, false, false},
                                bsd::ContactSensorReduce::MaxForce}};
  const AnySet m = compile_with_sensors(rec.world, std::move(rec.extras));
  AnySet d = kavelune::testing::contact_scene_world(m, "box_on_plane");
  for (int i = 0; i < 500; ++i) kavelune::step_world(m, d);
  const auto net = values(m, d, "net");  // found, force, dist, pos, normal
  ASSERT_EQ(net.size(), 11u);
  EXPECT_EQ(net[0], 4);
  EXPECT_NEAR(net[3], 2 * 9.81f, 0.01f * 2 * 9.81f);
  EXPECT_NEAR(net[1], 0, 1e-3f);
  // The resultant acts under the box's centre (within a tenth of its half
  // extent: the four corner forces differ slightly), along +z onto the box.
  EXPECT_NEAR(net[5], 0, 0.01f);
  EXPECT_NEAR(net[6], 0, 0.01f);
  expect_vec({net[8], net[9], net[10]}, {0, 0, 1}, 1e-3f);
  // Seen from the box the forces act on the floor: downward, by descending size.
  const auto max = values(m, d, "max");
  ASSERT_EQ(max.size(), 12u);
  Real sum = 0, last = 1e9f;
  for (int k = 0; k < 4; ++k) {
    const Real f = Vec3(max[3 * k], max[3 * k + 1], max[3 * k + 2]).norm();
    EXPECT_LE(f, last);
    last = f;
    sum += max[3 * k + 2];
  }
  EXPECT_NEAR(sum, -2 * 9.81f, 0.01f * 2 * 9.81f);
}

TEST(SensorReadings, TouchAndAccelerometerOfARestingBox) {
  auto rec = kavelune::testing::contact_scene_records("box_on_plane");
  rec.world.hierarchy.bodies.at(0).link.geoms.at(0).name = "box";
  rec.world.sensors.frame = {
      frame_sensor("acc", geom_obj("box"), bsd::FrameSensorType::FrameLinAcc)};
  bsd::Site zone;
  zone.name = "sole";
  zone.shape = bsd::SiteShape::Box;
  zone.size = {0.12f, 0.12f, 0.02f};
  zone.position = v3(0, 0, -0.1f);
  rec.world.hierarchy.bodies.at(0).link.sites = {zone};
  rec.world.sensors.touch = {{"touch", "sole"}};
  const AnySet m = compile_with_sensors(rec.world, std::move(rec.extras));
  AnySet d = kavelune::testing::contact_scene_world(m, "box_on_plane");
  for (int i = 0; i < 500; ++i) kavelune::step_world(m, d);
  EXPECT_NEAR(values(m, d, "touch")[0], 19.62f, 0.01f * 19.62f);
  // The floor holds the box up: the reaction to gravity.
  const auto acc = values(m, d, "acc");
  EXPECT_NEAR(acc[0], 0, 0.01f * 9.81f);
  EXPECT_NEAR(acc[1], 0, 0.01f * 9.81f);
  EXPECT_NEAR(acc[2], 9.81f, 0.01f * 9.81f);
  // Lifted 1 m and at rest: nothing touches the zone.
  auto& dofs = d.get_mut<kd::DofKinematics>();
  dofs.dof_pos[2] += 1;
  std::fill(dofs.dof_vel.begin(), dofs.dof_vel.end(), Real(0));
  kavelune::step_world(m, d);
  EXPECT_EQ(values(m, d, "touch")[0], 0);
}

TEST(SensorReadings, NetForceOfContactsCarryingNoForce) {
  // Weightless, inside the contact margin and leaving the floor at 1 m/s: the
  // contacts press with no force. The net position is then the plain mean of
  // the points, the normal zero.
  auto rec = kavelune::testing::contact_scene_records("box_on_plane");
  rec.world.hierarchy.geoms.at(0).name = "floor";
  rec.world.hierarchy.bodies.at(0).link.geoms.at(0).name = "box";
  rec.extras.options.disable_gravity = true;
  const bsd::ContactMatch pair{bsd::ContactMatch::GeomPair{{"floor", "box"}}};
  rec.world.sensors.contact = {{"net",
                                pair,
                                1,
                                {true, true, false, false, true, true, false},
                                bsd::ContactSensorReduce::NetForce},
                               {"each",
                                pair,
                                4,
                                {true, false, false, false, true, false, false},
                                bsd::ContactSensorReduce::None_}};
  const AnySet m = compile_with_sensors(rec.world, std::move(rec.extras));
  AnySet d = kavelune::testing::contact_scene_world(m, "box_on_plane");
  d.get_mut<kd::DofKinematics>().dof_vel[2] = 1;
  kavelune::step_world(m, d);
  const auto net = values(m, d, "net");    // found, force, pos, normal
  const auto each = values(m, d, "each");  // found, then a point per slot
  ASSERT_EQ(net.size(), 10u);
  ASSERT_EQ(each.size(), 13u);
  const int found = static_cast<int>(net[0]);
  ASSERT_GE(found, 1);
  ASSERT_LE(found, 4);
  EXPECT_EQ(each[0], found);
  expect_vec({net[1], net[2], net[3]}, {0, 0, 0}, 0);
  Vec3 mean = Vec3::Zero();
  for (int k = 0; k < found; ++k) mean += Vec3(each[1 + 3 * k], each[2 + 3 * k], each[3 + 3 * k]);
  mean /= Real(found);
  expect_vec({net[4], net[5], net[6]}, {mean.x(), mean.y(), mean.z()}, 1e-6f);
  expect_vec({net[7], net[8], net[9]}, {0, 0, 0}, 0);
}

TEST(SensorReadings, ContactSensorsAloneNeedNoKinematicsStage) {
  // On a fresh thread's workspace: nothing left by other models' steps.
  std::thread t([] {
    auto rec = kavelune::testing::contact_scene_records("box_on_plane");
    rec.world.hierarchy.geoms.at(0).name = "floor";
    rec.world.hierarchy.bodies.at(0).link.geoms.at(0).name = "box";
    rec.world.sensors.contact = {{"found",
                                  {bsd::ContactMatch::GeomPair{{"floor", "box"}}},
                                  0,
                                  {true, false, false, false, false, false, false},
                                  bsd::ContactSensorReduce::None_}};
    const AnySet m = compile_with_sensors(rec.world, std::move(rec.extras));
    AnySet d = kavelune::testing::contact_scene_world(m, "box_on_plane");
    for (int i = 0; i < 50; ++i) kavelune::step_world(m, d);
    EXPECT_EQ(values(m, d, "found")[0], 4);
  });
  t.join();
}

TEST(SensorReadings, AMasslessLinkAddsNothingAndItsOwnSubtreeReportsItsOrigin) {
  // A 0.5 m arm turning at 2 rad/s about z carries a ball and, at its end, a
  // link that one world makes massless (a per-world inertia override).
  bsd::Link tip =
      make_link("virtual", v3(0.5f, 0, 0), {hinge(v3(0, 0, 1), {}, "hv")}, {sphere_geom(0.05f)});
  bsd::World w = world_of(make_link("arm", v3(0, 0, 1), {hinge(v3(0, 0, 1), {}, "ha")},
                                    {sphere_geom(0.1f, v3(0.2f, 0, 0))}, {tip}));
  w.sensors.subtree = {{"com", "arm", bsd::SubtreeSensorType::Com},
                       {"vel", "arm", bsd::SubtreeSensorType::LinVel},
                       {"v_com", "virtual", bsd::SubtreeSensorType::Com},
                       {"v_vel", "virtual", bsd::SubtreeSensorType::LinVel},
                       {"v_L", "virtual", bsd::SubtreeSensorType::AngMom}};
  const AnySet m = compile_with_sensors(w);
  AnySet d = km::new_world_data(m);
  const auto& am = m.get<kavelune_hl::ApparentModel>();
  const Index virt = am.link_frames.at(am.links.size() - 1).carrier();
  km::override_for_write<km::LinkInertias>(m, d).items.at(virt) = km::LinkInertia{};
  d.get_mut<kd::DofKinematics>().dof_vel = {2, 1};
  kavelune::forward_world(m, d);
  expect_vec(values(m, d, "com"), {0.2f, 0, 1}, 1e-6f);
  expect_vec(values(m, d, "vel"), {0, 0.4f, 0}, 1e-5f);
  expect_vec(values(m, d, "v_com"), {0.5f, 0, 1}, 1e-6f);
  expect_vec(values(m, d, "v_vel"), {0, 0, 0}, 0);
  expect_vec(values(m, d, "v_L"), {0, 0, 0}, 0);
}

// The collider pairs a contact sensor watches: each unordered pair once, in
// the orientation met first, never a collider with itself, so no contact
// counts twice.
TEST(SensorModelBuild, ContactSensorsWatchEachPairOnce) {
  bsd::Geometry a = sphere_geom(0.1f), b = sphere_geom(0.1f, v3(0.3f, 0, 0));
  a.name = "a";
  b.name = "b";
  bsd::Link child =
      make_link("child", v3(0, 0, 1), {hinge(v3(0, 1, 0), {}, "hc")}, {sphere_geom(0.1f)});
  bsd::World w = world_of(make_link("root", {}, {hinge(v3(0, 1, 0), {}, "hr")}, {a, b}, {child}));
  const auto report = bsd::ContactSensorReport{true, false, false, false, false, false, false};
  auto sensor = [&](bsd::ContactMatch match) {
    return bsd::ContactSensor{{}, std::move(match), 1, report, bsd::ContactSensorReduce::None_};
  };
  w.sensors.contact = {sensor({bsd::ContactMatch::SubtreePair{{"root", "root"}}}),
                       sensor({bsd::ContactMatch::GeomPair{{"b", "a"}}}),
                       sensor({bsd::ContactMatch::GeomPair{{"a", "a"}}})};
  const AnySet m = compile_with_sensors(w);
  const ContactSensorBatch* batch = nullptr;
  for (const auto& x : m.get<SensorModel>().batches) {
    if (const auto* c = dynamic_cast<const ContactSensorBatch*>(x.get())) batch = c;
  }
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->sensors.size(), 3u);
  using Pairs = std::vector<std::pair<Index, Index>>;
  // Colliders: a 0, b 1, the child's sphere 2.
  EXPECT_EQ(batch->sensors[0].collider_pairs, (Pairs{{0, 1}, {0, 2}, {1, 2}}));
  EXPECT_EQ(batch->sensors[1].collider_pairs, (Pairs{{1, 0}}));
  EXPECT_TRUE(batch->sensors[2].collider_pairs.empty());
}

TEST(SensorModelLayout, NoSensorsNoStages) {
  const AnySet m =
      compile_with_sensors(world_of(make_link("l", {}, {}, {sphere_geom(0.1f)}), true));
  const auto& sm = m.get<SensorModel>();
  EXPECT_EQ(sm.output_len, 0u);
  EXPECT_EQ(sm.batches.size(), 6u);
  EXPECT_EQ(sm.required, required::kContactForces);
  const auto& p = m.get<kavelune_hl::Pipelines>();
  const kavelune_core::StageKey keys[] = {kavelune_core::stage_key<UpdateKinematicsSensorStage>(),
                                          kavelune_core::stage_key<UpdateDynamicsSensorStage>()};
  for (const auto& k : p.step.resolve_stage_keys(keys)) EXPECT_FALSE(k.has_value());
  EXPECT_FALSE(p.forward.resolve_stage_keys(keys)[0].has_value());
  EXPECT_TRUE(km::new_world_data(m).get<SensorData>().values.empty());
}

TEST(SensorModelLayout, BatchOrderAndWidths) {
  bsd::World w = pendulum();
  const AnySet m = compile_with_sensors(w);
  const auto& dir = m.get<ApparentSensorModel>();
  const auto& sm = m.get<SensorModel>();
  // Kinematic frame sensors, then accelerometers, then joints.
  ASSERT_EQ(dir.sensors.size(), 8u);
  EXPECT_EQ(dir.sensors[5].name, "bob_acc");
  EXPECT_EQ(dir.sensors[6].name, "q");
  EXPECT_EQ(sm.output_len, 3u + 3 + 4 + 4 + 3 + 3 + 1 + 1);
  EXPECT_EQ(sm.required, required::kLinkAccelerations | required::kFramePoses |
                             required::kFrameLocalVelocities | required::kFrameWorldVelocities |
                             required::kContactForces);
}

TEST(SensorModelBuild, SceneFaultsFailTheCompile) {
  struct Case {
    std::function<void(bsd::SensorSet&)> edit;
    std::string text;
  };
  const Case cases[] = {
      {[](bsd::SensorSet& s) {
         s.contact = {{{}, {bsd::ContactMatch::LinkPair{{"arm", "x"}}}, 1, {}, {}}};
       },
       "failed to get link by name:x"},
      {[](bsd::SensorSet& s) {
         s.joint = {{{}, "nope", bsd::JointSensorType::JointPos}};
       },
       "Joint name: 'nope' not found in the model"},
      {[](bsd::SensorSet& s) {
         s.subtree = {{{}, "nope", bsd::SubtreeSensorType::Com}};
       },
       "invalid link name: nope"},
      {[](bsd::SensorSet& s) {
         s.frame = {frame_sensor({}, geom_obj("g"), bsd::FrameSensorType::FramePos)};
       },
       "Geom name: 'g' not found in the model"},
  };
  for (const Case& c : cases) {
    bsd::World w = pendulum();
    w.sensors = {};
    c.edit(w.sensors);
    kavelune_core::AnySet model = kavelune_core::model::build_core_model_set();
    auto r = compile_link_tree(
        w, {}, [](kavelune_hl::CompileContext& ctx) { return SensorModelBuilder{}.build(ctx); });
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
  }
}

TEST(SensorModelBuild, MocapLinksCarryNoSensors) {
  bsd::World w = world_of(make_link("m", v3(0, 0, 1), {}, {sphere_geom(0.1f)}));
  w.hierarchy.bodies[0].mocap = true;
  w.sensors.frame = {frame_sensor({}, link_obj("m"), bsd::FrameSensorType::FramePos)};
  auto r = compile_link_tree(
      w, {}, [](kavelune_hl::CompileContext& ctx) { return SensorModelBuilder{}.build(ctx); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "attach sensor to a mocap link is not supported");
}

TEST(SensorModelBuild, LidarConfigurationTexts) {
  auto lidar = [](bsd::LidarPattern p, std::optional<float> rate, std::optional<float> hz) {
    bsd::LidarSensor l;
    l.site = "s";
    l.pattern = std::move(p);
    l.reportrate = rate;
    l.hz = hz;
    return l;
  };
  const bsd::LidarPattern grid{bsd::LidarPattern::Grid{4, 1, {0, 0}, {0, 0}}};
  const bsd::LidarPattern rings{bsd::LidarPattern::Rings{{0}, std::nullopt, {0, 360}}};
  struct Case {
    bsd::LidarSensor l;
    float dt;
    std::string text;
  };
  const Case cases[] = {
      {lidar(grid, 10, 4), 0.002f,
       "Invalid sensor configuration: lidar <unnamed> at index 0 grid pattern hscan and "
       "reportrate are mutually exclusive"},
      {lidar(grid, {}, 100), 0.02f,
       "Invalid sensor configuration: lidar <unnamed> at index 0 has scan period 0.01 s shorter "
       "than timestep 0.02 s"},
      {lidar(rings, 1, 4), 0.002f,
       "Invalid sensor configuration: lidar <unnamed> at index 0 reportrate / hz must produce a "
       "positive representable hscan"},
      {lidar(bsd::LidarPattern{bsd::LidarPattern::Explicit{{{0, 0}}}}, 1, {}), 0.002f,
       "Invalid sensor configuration: lidar <unnamed> at index 0 explicit pattern does not "
       "support reportrate"},
  };
  for (const Case& c : cases) {
    auto r = check_lidar_sensors({c.l}, c.dt);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, kavelune_hl::CompileError::Kind::InvalidSensorConfiguration);
    EXPECT_EQ(r.error().message(), c.text);
  }
  EXPECT_EQ(resolve_lidar_hscan({}, 10, 4, "rings").value(), 3u);  // 2.5 rounds away from zero
  EXPECT_TRUE(check_lidar_sensors({lidar(grid, {}, 50)}, 0.02f).has_value());  // period == dt
  EXPECT_EQ(display_number(0.25f), "0.25");
  EXPECT_EQ(display_number(1.0f), "1");
  EXPECT_EQ(display_number(1e-7f), "0.0000001");
}

// A batch that fails on evaluation.
class ThrowingBatch final : public BatchOf<ThrowingBatch, int> {
 public:
  std::string_view type_name() const override { return "ThrowingBatch"; }
  std::size_t width(std::size_t) const override { return 1; }
  void evaluate(const SensorEvalContext& ctx) const override {
    if (failures > 0) {
      --failures;
      throw std::runtime_error("boom");
    }
    ctx.output[0] = 7;
  }
  mutable int failures = 1;
  std::uint8_t required_data() const override { return 0; }
  SensorStage stage() const override { return SensorStage::Kinematics; }
};

TEST(SensorStages, AFailingBatchLeavesTheDataInTheWorld) {
  AnySet model, world, workspace;
  SensorModel sm;
  auto b = std::make_unique<ThrowingBatch>();
  b->push(0);
  sm.batches.push_back(std::move(b));
  sm.layout();
  world.insert(sm.create_world_data());
  model.insert(std::move(sm));
  EXPECT_THROW(evaluate_batches(model, world, workspace, SensorStage::Kinematics, std::nullopt),
               std::runtime_error);
  ASSERT_TRUE(world.contains<SensorData>());
  EXPECT_EQ(world.get<SensorData>().values.size(), 1u);
  // The next evaluation works on the data the world kept.
  evaluate_batches(model, world, workspace, SensorStage::Kinematics, std::nullopt);
  EXPECT_EQ(world.get<SensorData>().values[0], 7);
}

std::string run_probe(int threads) {
  return kavel_utils::testing::command_output(std::string(KAVEL_SENSORS_PROBE) + " " +
                                              std::to_string(threads));
}

// Every sensor kind, lidar chunks included, on one and on sixteen pool
// threads.
TEST(SensorStages, ValuesAreBitwiseTheSameOnOneAndSixteenThreads) {
  const std::string one = run_probe(1);
  ASSERT_GT(one.size(), 10000u) << one;
  EXPECT_EQ(one, run_probe(16));
}

}  // namespace
}  // namespace kavelune_sensors
