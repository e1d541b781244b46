// Cost of the sensors beside the engines that have them.
//
// Sensor stages: 1024 worlds of the capsule humanoid, each carrying 99
// sensors (position, quaternion, linear and angular velocity, linear
// acceleration, x and z axes of every link's frame; position and velocity of
// every hinge; the torso's subtree centre of mass, its velocity and angular
// momentum), settled and given per-world joint velocities. Ours: the
// kinematics and dynamics sensor stages of every world, the worlds in parts on
// the shared pool. MuJoCo's: mj_sensorPos, mj_sensorVel and mj_sensorAcc on
// the MJCF twin capsule_humanoid_sensors.xml (the same bodies and the same
// sensors; Debian's libmujoco-dev, a benchmark-only dependency) from the same
// joint positions and velocities, the worlds split evenly over as many plain
// threads. Both figures are wall time per world step. Target: ours at most
// 1.5 times MuJoCo's.
//
// Lidar: a 360 x 16 grid lidar amid 200 random spheres and boxes. Ours: the
// raycast stage, its chunks on the shared pool. Bullet's: closest-hit
// btCollisionWorld::rayTest over a dynamic-tree broad phase holding the same
// shapes, casting the same beams one after the other on one thread (Debian's
// libbullet-dev, a benchmark-only dependency). Both count their hits. They
// differ by about one percent, every difference a grazing beam that Bullet's
// convex cast (with its shape margins and tolerance) counts as a hit although
// it passes outside the shape: checked beam by beam against the exact slab
// and sphere distances. Target: ours on one thread no slower per ray than
// Bullet.
//
// The pool is sized once per process, so without --threads=N the binary runs
// itself once with 1 and once with 16 threads. Each run prints
// "part,threads,ours,peer,ours_over_peer,ours_hits,peer_hits": ns per world
// step for "sensors" (lower is better), rays per second for "lidar" (higher
// is better). The machine may be shared: take the figures as indications.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "bench/common/mujoco_batch.h"
#include "bench/common/thread_sweep.h"
#include "brevant-parallel/fork_join.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-broadphase/workspace.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-sensors/builder.h"
#include "kavelune-sensors/lidar.h"
#include "kavelune-sensors/model.h"
#include "kavelune-sensors/stages.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace kd = kavelune_core::data;
namespace ks = kavelune_sensors;
using kavelune_core::AnySet;
using kavelune_core::Real;

constexpr std::size_t kWorlds = 1024;
constexpr int kPasses = 20;
constexpr std::size_t kColumns = 360, kRows = 16;
constexpr float kCutoff = 30;

double g_ours_ns = 0, g_mujoco_ns = 0, g_sensors = 0;
double g_ours_rays = 0, g_bullet_rays = 0;
std::size_t g_ours_hits = 0, g_bullet_hits = 0;

double twitch(std::size_t dof, std::size_t world) {
  return 0.2 * std::sin(0.7 * double(dof) + 0.37 * double(world));
}

AnySet compile_with_sensors(kavelune::testing::ContactSceneRecords rec) {
  return kavelune::testing::make_contact_model(
      rec.world, std::move(rec.extras),
      [](kavelune_hl::CompileContext& ctx) { return ks::SensorModelBuilder{}.build(ctx); });
}

// The humanoid with the sensors of its MJCF twin, joints named after their
// links.
kavelune::testing::ContactSceneRecords humanoid_with_sensors() {
  auto rec = kavelune::testing::contact_scene_records("capsule_humanoid");
  auto& s = rec.world.sensors;
  std::function<void(bsd::Link&)> add = [&](bsd::Link& l) {
    const bsd::ObjectType o{bsd::ObjectType::Link{*l.name}};
    for (auto t : {bsd::FrameSensorType::FramePos, bsd::FrameSensorType::FrameQuat,
                   bsd::FrameSensorType::FrameLinVel, bsd::FrameSensorType::FrameAngVel,
                   bsd::FrameSensorType::FrameLinAcc, bsd::FrameSensorType::XAxis,
                   bsd::FrameSensorType::ZAxis}) {
      s.frame.push_back({{}, o, {bsd::FrameSensorRef::World{}}, t});
    }
    for (bsd::Joint& j : l.joints) {
      j.name = *l.name;
      if (j.type_ != bsd::JointType::Revolute) continue;
      s.joint.push_back({{}, *j.name, bsd::JointSensorType::JointPos});
      s.joint.push_back({{}, *j.name, bsd::JointSensorType::JointVel});
    }
    for (bsd::Link& c : l.children) add(c);
  };
  bsd::Link& torso = rec.world.hierarchy.bodies.at(0).link;
  add(torso);
  for (auto t : {bsd::SubtreeSensorType::Com, bsd::SubtreeSensorType::LinVel,
                 bsd::SubtreeSensorType::AngMom}) {
    s.subtree.push_back({{}, *torso.name, t});
  }
  return rec;
}

void sensor_stages() {
  auto rec = humanoid_with_sensors();
  g_sensors = double(rec.world.sensors.frame.size() + rec.world.sensors.joint.size() +
                     rec.world.sensors.subtree.size());
  const AnySet model = compile_with_sensors(std::move(rec));
  AnySet lying = kavelune::testing::contact_scene_world(model, "capsule_humanoid");
  for (int n = 0; n < 500; ++n) kavelune::step_world(model, lying);

  std::vector<AnySet> worlds, workspaces(kWorlds);
  for (std::size_t w = 0; w < kWorlds; ++w) {
    worlds.push_back(lying.clone());
    auto& v = worlds.back().get_mut<kd::DofKinematics>().dof_vel;
    for (std::size_t i = 6; i < v.size(); ++i) v[i] += Real(twitch(i, w));
    kavelune::step_world(model, worlds.back());  // the step's kinematics and accelerations
  }
  const ks::UpdateKinematicsSensorStage kin;
  const ks::UpdateDynamicsSensorStage dyn;
  auto pass = [&] {
    brevant_parallel::for_each_part(
        brevant_parallel::shared_thread_pool(), kWorlds, [&](std::size_t begin, std::size_t end) {
          for (std::size_t w = begin; w < end; ++w) {
            kavelune_core::RunContext ctx{model, worlds[w], workspaces[w]};
            kin.run(ctx);
            dyn.run(ctx);
          }
        });
  };
  pass();  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < kPasses; ++p) pass();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_ours_ns = s * 1e9 / (double(kPasses) * kWorlds);

  bench_common::MujocoBatch peer(KAVEL_SENSORS_MJCF, kWorlds);
  if (double(peer.m->nsensor) != g_sensors) {
    std::fprintf(stderr, "the twin has %d sensors, ours %.0f\n", peer.m->nsensor, g_sensors);
    std::exit(1);
  }
  peer.reset(bench_common::mujoco_qpos(peer.m, model, lying));
  const auto& v0 = lying.get<kd::DofKinematics>().dof_vel;
  for (std::size_t w = 0; w < kWorlds; ++w) {
    mjData* d = peer.worlds[w];
    // The same velocities dof by dof (both engines order the free joint's
    // translation before its rotation).
    for (int i = 0; i < peer.m->nv; ++i) {
      d->qvel[i] = v0.at(std::size_t(i)) + (i >= 6 ? twitch(std::size_t(i), w) : 0);
    }
    mj_forward(peer.m, d);
  }
  const auto sense = [](const mjModel* m, mjData* d) {
    mj_sensorPos(m, d);
    mj_sensorVel(m, d);
    mj_sensorAcc(m, d);
  };
  peer.time(bench_common::sweep_threads(), 1, sense);  // warm
  g_mujoco_ns =
      peer.time(bench_common::sweep_threads(), kPasses, sense) * 1e9 / (double(kPasses) * kWorlds);
}

struct Obstacle {
  bool sphere = true;
  bsd::Vec3f size{}, at{};
};

std::size_t bullet_hits_and_rate(const std::vector<Obstacle>& obstacles,
                                 const std::vector<btVector3>& from,
                                 const std::vector<btVector3>& to, double& rays_per_s) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (const Obstacle& o : obstacles) {
    if (o.sphere) {
      shapes.push_back(std::make_unique<btSphereShape>(o.size[0]));
    } else {
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(o.size[0], o.size[1], o.size[2])));
    }
    auto obj = std::make_unique<btCollisionObject>();
    obj->setCollisionShape(shapes.back().get());
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(o.at[0], o.at[1], o.at[2]));
    obj->setWorldTransform(t);
    world.addCollisionObject(obj.get());
    objects.push_back(std::move(obj));
  }
  world.updateAabbs();
  std::size_t hits = 0;
  auto cast_all = [&] {
    hits = 0;
    for (std::size_t k = 0; k < from.size(); ++k) {
      btCollisionWorld::ClosestRayResultCallback cb(from[k], to[k]);
      world.rayTest(from[k], to[k], cb);
      hits += cb.hasHit() ? 1 : 0;
    }
  };
  cast_all();  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < kPasses; ++p) cast_all();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rays_per_s = double(kPasses) * double(from.size()) / s;
  for (auto& obj : objects) world.removeCollisionObject(obj.get());
  return hits;
}

void lidar() {
  bsd::World w;
  std::vector<Obstacle> obstacles;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-8, 8), r(0.1f, 0.6f);
  for (int i = 0; i < 200; ++i) {
    Obstacle o;
    o.sphere = i % 2 == 1;
    o.size = o.sphere ? bsd::Vec3f{{r(rng), 0, 0}} : bsd::Vec3f{{r(rng), r(rng), r(rng)}};
    o.at = {{u(rng), u(rng), u(rng) * 0.25f}};
    bsd::Geometry g = o.sphere ? kavelune_hl::testing::sphere_geom(o.size[0])
                               : kavelune_hl::testing::box_geom(o.size);
    g.position = o.at;
    g.collision_mask = bsd::CollisionMask::collide_with_all();
    w.hierarchy.geoms.push_back(g);
    obstacles.push_back(o);
  }
  bsd::Site eye;
  eye.name = "eye";
  eye.orientation = {{0.70710678f, 0, 0, 0.70710678f}};  // the frame's +y is world +z
  w.hierarchy.sites = {eye};
  bsd::LidarSensor l;
  l.site = "eye";
  l.cutoff = kCutoff;
  l.pattern = {bsd::LidarPattern::Grid{kColumns, kRows, {0, 360}, {-15, 15}}};
  w.sensors.lidar = {l};
  AnySet model = compile_with_sensors({std::move(w), {}});
  model.get_mut<kavelune_broadphase::BroadPhaseModel>().export_workspace = true;
  AnySet world = kavelune_core::model::new_world_data(model);
  kavelune::step_world(model, world);
  AnySet workspace;
  workspace.insert(world.get<kavelune_broadphase::BroadPhaseWorkspace>());
  kavelune_core::RunContext ctx{model, world, workspace};
  ks::UpdateKinematicsSensorStage{}.run(ctx);  // frame poses
  const ks::UpdateRaycastSensorStage cast;
  cast.run(ctx);  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < kPasses; ++p) cast.run(ctx);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_ours_rays = double(kPasses) * kColumns * kRows / s;
  const auto& points = world.get<ks::SensorData>().values;
  g_ours_hits = 0;
  for (std::size_t k = 0; k + 2 < points.size(); k += 3) {
    g_ours_hits += points[k] != 0 || points[k + 1] != 0 || points[k + 2] != 0 ? 1 : 0;
  }

  // Bullet casts our beams: the batch's directions turned by the eye's pose.
  const auto& batch =
      dynamic_cast<const ks::RaycastSensorBatch&>(*model.get<ks::SensorModel>().batches.back());
  const ks::RaycastLowSensor& rec = batch.sensors.at(0);
  const ks::WorldPose& pose = workspace.get<ks::SensorFrameKinematics>().poses.at(rec.frame);
  std::vector<btVector3> from, to;
  for (const auto& d : rec.beams.directions) {
    const ks::Vec3 o = pose.p, e = pose.p + kCutoff * (pose.R * d);
    from.emplace_back(o.x(), o.y(), o.z());
    to.emplace_back(e.x(), e.y(), e.z());
  }
  g_bullet_hits = bullet_hits_and_rate(obstacles, from, to, g_bullet_rays);
}

void BM_SensorsBesidePeers(benchmark::State& state) {
  for (auto _ : state) {
    sensor_stages();
    lidar();
  }
  state.counters["sensors"] = g_sensors;
  state.counters["ours ns/world step"] = g_ours_ns;
  state.counters["mujoco ns/world step"] = g_mujoco_ns;
  state.counters["ours rays/s"] = g_ours_rays;
  state.counters["bullet rays/s"] = g_bullet_rays;
}
BENCHMARK(BM_SensorsBesidePeers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    std::printf("part,threads,ours,peer,ours_over_peer,ours_hits,peer_hits\n");
    std::printf("sensors,%zu,%.1f,%.1f,%.2f,,\n", threads, g_ours_ns, g_mujoco_ns,
                g_mujoco_ns > 0 ? g_ours_ns / g_mujoco_ns : 0);
    std::printf("lidar,%zu,%.0f,%.0f,%.2f,%zu,%zu\n", threads, g_ours_rays, g_bullet_rays,
                g_bullet_rays > 0 ? g_ours_rays / g_bullet_rays : 0, g_ours_hits, g_bullet_hits);
  });
}
