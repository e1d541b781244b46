// Lidar sensors in a room of four walls: ring distances, single beams,
// misses, exclusion of the lidar's own link, scanning publication, and the
// work plan's chunks.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-broadphase/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-sensors/builder.h"
#include "kavelune-sensors/lidar.h"
#include "kavelune-sensors/tests/all_sensors_scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_sensors {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using namespace kavelune_hl::testing;

bsd::Geometry wall(bsd::Vec3f half, bsd::Vec3f at) {
  bsd::Geometry g = box_geom(half, at);
  g.collision_mask = bsd::CollisionMask::collide_with_all();
  return g;
}

// Inner half extents 3 along x and 2 along y, walls 2 m high.
bsd::World room() {
  bsd::World w;
  w.hierarchy.geoms = {wall(v3(0.1f, 5, 1), v3(3.1f, 0, 0)), wall(v3(0.1f, 5, 1), v3(-3.1f, 0, 0)),
                       wall(v3(5, 0.1f, 1), v3(0, 2.1f, 0)), wall(v3(5, 0.1f, 1), v3(0, -2.1f, 0))};
  return w;
}

// A site whose frame has its +y along world +z, so elevation 0 is level.
bsd::Site level_site(std::string name, bsd::Vec3f at = {}) {
  bsd::Site s;
  s.name = std::move(name);
  s.position = at;
  const float h = std::sqrt(0.5f);
  s.orientation = {{h, 0, 0, h}};  // +90° about x
  return s;
}

bsd::LidarSensor lidar(std::string site, bsd::LidarPattern p, std::optional<float> hz = {}) {
  bsd::LidarSensor l;
  l.name = "lidar";
  l.site = std::move(site);
  l.cutoff = 20;
  l.pattern = std::move(p);
  l.hz = hz;
  return l;
}

AnySet compile(const bsd::World& w, Real dt = Real(0.002)) {
  CompileExtras ex;
  ex.options.timestep = dt;
  ex.options.disable_gravity = true;
  return kavelune_sensors::testing::compile_with_sensors(w, std::move(ex));
}

std::vector<Real> read(const AnySet& m, const AnySet& w) {
  const auto v = sensor_values_by_name(m, w, "lidar");
  return {v->begin(), v->end()};
}

TEST(Lidar, RingAmidFourWalls) {
  bsd::World w = room();
  w.hierarchy.sites = {level_site("s")};
  w.sensors.lidar = {lidar("s", {bsd::LidarPattern::Rings{{0}, 360, {0, 360}}})};
  const AnySet m = compile(w);
  AnySet d = km::new_world_data(m);
  kavelune::step_world(m, d);
  const auto v = read(m, d);
  ASSERT_EQ(v.size(), 3u * 360);
  for (int i = 0; i < 360; ++i) {
    const Vec3 p(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
    ASSERT_GT(p.norm(), 1) << "beam " << i;
    EXPECT_NEAR(p.z(), 0, 1e-5f);
    const Real phi = std::atan2(p.y(), p.x());
    const Real want = std::min(2 / std::abs(std::sin(phi)), 3 / std::abs(std::cos(phi)));
    EXPECT_NEAR(p.norm(), want, 1e-4f * want) << "beam " << i;
  }
}

TEST(Lidar, SingleBeamsMissesAndTheOwnLink) {
  bsd::World w = room();
  w.hierarchy.sites = {level_site("wall_ahead"), level_site("up")};
  // A lidar facing a ball 1 m ahead on its own link.
  bsd::Link carrier =
      make_link("carrier", v3(0, 0, 0), {slide(v3(1, 0, 0))}, {sphere_geom(0.3f, v3(1, 1, 0))});
  carrier.sites = {level_site("inside", v3(0, 1, 0))};
  bsd::Body b;
  b.link = carrier;
  w.hierarchy.bodies.push_back(b);
  const bsd::LidarPattern east{bsd::LidarPattern::Explicit{{{90, 0}}}};    // frame +x: world +x
  const bsd::LidarPattern upward{bsd::LidarPattern::Explicit{{{0, 90}}}};  // frame +y: world +z
  w.sensors.lidar = {lidar("wall_ahead", east), lidar("up", upward), lidar("inside", east)};
  w.sensors.lidar[1].name = "up";
  w.sensors.lidar[2].name = "inside";
  const AnySet m = compile(w);
  AnySet d = km::new_world_data(m);
  kavelune::step_world(m, d);
  const auto ahead = read(m, d);
  EXPECT_NEAR(ahead[0], 3, 1e-5f);
  EXPECT_NEAR(ahead[1], 0, 1e-5f);
  const auto up = sensor_values_by_name(m, d, "up");
  EXPECT_EQ(std::vector<Real>(up->begin(), up->end()), (std::vector<Real>{0, 0, 0}));
  const auto inside = sensor_values_by_name(m, d, "inside");
  EXPECT_NEAR((*inside)[0], 3, 1e-5f);  // past its own ball to the wall
  // Without the exclusion the ball is hit.
  w.sensors.lidar[2].exclude = bsd::LidarExclude::None_;
  const AnySet m2 = compile(w);
  AnySet d2 = km::new_world_data(m2);
  kavelune::step_world(m2, d2);
  EXPECT_NEAR((*sensor_values_by_name(m2, d2, "inside"))[0], 0.7f, 1e-5f);
}

TEST(Lidar, ScanningPublishesOncePerPeriod) {
  bsd::World w = room();
  bsd::Link cart = make_link("cart", v3(0, 0, 0), {slide(v3(1, 0, 0))}, {sphere_geom(0.05f)});
  cart.sites = {level_site("s")};
  bsd::Body b;
  b.link = cart;
  w.hierarchy.bodies.push_back(b);
  w.sensors.lidar = {
      lidar("s",
            {bsd::LidarPattern::Rings{
                {-10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65}, 360, {0, 360}}},
            10)};
  const AnySet m = compile(w, Real(0.01));
  const auto& batch = dynamic_cast<const RaycastSensorBatch&>(*m.get<SensorModel>().batches.back());
  std::uint64_t beams = 0;
  for (const auto& c : batch.plan.chunks) beams += c.end - c.first;
  EXPECT_EQ(beams, 576u);
  AnySet d = km::new_world_data(m);
  d.get_mut<kd::DofKinematics>().dof_vel = {Real(0.5)};  // the cart drifts: every scan differs
  std::vector<Real> last = read(m, d);
  for (int step = 1; step <= 35; ++step) {
    kavelune::step_world(m, d);
    const auto now = read(m, d);
    EXPECT_EQ(now != last, step % 10 == 0) << "step " << step;
    EXPECT_EQ(d.get<LidarScanState>().scans[0].counter, std::uint64_t(step / 10)) << step;
    last = now;
  }
}

TEST(Lidar, APublishedScanCoversEveryColumn) {
  // At rest, a scanning lidar's first scan equals a static twin's snapshot.
  bsd::World w = room();
  w.hierarchy.sites = {level_site("s", v3(0.3f, -0.2f, 0))};
  const bsd::LidarPattern rings{bsd::LidarPattern::Rings{{-5, 0, 5}, 360, {0, 360}}};
  w.sensors.lidar = {lidar("s", rings, 10), lidar("s", rings)};
  w.sensors.lidar[1].name = "static";
  const AnySet m = compile(w, Real(0.01));
  AnySet d = km::new_world_data(m);
  for (int scan = 1; scan <= 3; ++scan) {
    for (int step = 0; step < 10; ++step) kavelune::step_world(m, d);
    const auto scanned = read(m, d);
    const auto snap = sensor_values_by_name(m, d, "static");
    ASSERT_EQ(scanned.size(), snap->size());
    for (std::size_t k = 0; k < scanned.size(); ++k) {
      ASSERT_EQ(scanned[k], (*snap)[k]) << "scan " << scan << " column " << k / 9;
    }
  }
}

TEST(Lidar, WorkPlanChunks) {
  const std::uint64_t one[] = {2500};
  const WorkPlan p = build_work_plan(one, Real(0.01));
  ASSERT_EQ(p.chunks.size(), 3u);
  EXPECT_EQ(p.chunks[0].first, 0u);
  EXPECT_EQ(p.chunks[0].end, 1024u);
  EXPECT_EQ(p.chunks[1].end, 2048u);
  EXPECT_EQ(p.chunks[2].first, 2048u);
  EXPECT_EQ(p.chunks[2].end, 2500u);
  EXPECT_EQ(p.jobs.size(), 3u);
  const std::uint64_t two[] = {600, 600};
  const WorkPlan q = build_work_plan(two, Real(0.01));
  ASSERT_EQ(q.chunks.size(), 3u);
  EXPECT_EQ(q.chunks[1].end, 424u);
  EXPECT_EQ(q.chunks[1].sensor, 1u);
  ASSERT_EQ(q.jobs.size(), 2u);
  EXPECT_EQ(q.jobs[0].end, 2u);
  EXPECT_EQ(beam_sample(-180, 180, 360, 359), 179);
  EXPECT_EQ(beam_sample(-45, 45, 91, 90), 45);
}

}  // namespace
}  // namespace kavelune_sensors
