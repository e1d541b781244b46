// Cost of the sensor stages on one thread: the kinematics and dynamics
// sensor stages of a capsule humanoid carrying about a hundred sensors
// (poses, velocities, accelerometers on every link, every joint's position
// and velocity, the torso's subtree quantities), per world step; and a
// 360 x 16 lidar among 200 colliders, in rays per second.
#include <benchmark/benchmark.h>

#include <functional>
#include <random>

#include "kavelune-broadphase/model.h"
#include "kavelune-broadphase/workspace.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-sensors/builder.h"
#include "kavelune-sensors/lidar.h"
#include "kavelune-sensors/stages.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

namespace bsd = brevant_scene_descriptor;
using kavelune_core::AnySet;

AnySet compile_with_sensors(kavelune::testing::ContactSceneRecords rec) {
  return kavelune::testing::make_contact_model(
      rec.world, std::move(rec.extras), [](kavelune_hl::CompileContext& ctx) {
        return kavelune_sensors::SensorModelBuilder{}.build(ctx);
      });
}

void BM_HumanoidSensorStages(benchmark::State& state) {
  auto rec = kavelune::testing::contact_scene_records("capsule_humanoid");
  auto& s = rec.world.sensors;
  int next = 0;
  std::function<void(bsd::Link&)> name_joints = [&](bsd::Link& l) {
    for (bsd::Joint& j : l.joints) {
      if (!j.name) j.name = "joint" + std::to_string(next++);
    }
    for (bsd::Link& c : l.children) name_joints(c);
  };
  name_joints(rec.world.hierarchy.bodies.at(0).link);
  std::function<void(const bsd::Link&)> add = [&](const bsd::Link& l) {
    if (l.name) {
      const bsd::ObjectType o{bsd::ObjectType::Link{*l.name}};
      for (auto t : {bsd::FrameSensorType::FramePos, bsd::FrameSensorType::FrameQuat,
                     bsd::FrameSensorType::FrameLinVel, bsd::FrameSensorType::FrameAngVel,
                     bsd::FrameSensorType::FrameLinAcc}) {
        s.frame.push_back({{}, o, {bsd::FrameSensorRef::World{}}, t});
      }
    }
    for (const bsd::Joint& j : l.joints) {
      if (!j.name) continue;
      s.joint.push_back({{}, *j.name, bsd::JointSensorType::JointPos});
      s.joint.push_back({{}, *j.name, bsd::JointSensorType::JointVel});
    }
    for (const bsd::Link& c : l.children) add(c);
  };
  add(rec.world.hierarchy.bodies.at(0).link);
  const std::string torso = *rec.world.hierarchy.bodies.at(0).link.name;
  for (auto t : {bsd::SubtreeSensorType::Com, bsd::SubtreeSensorType::LinVel,
                 bsd::SubtreeSensorType::AngMom}) {
    s.subtree.push_back({{}, torso, t});
  }
  const std::size_t sensors = s.frame.size() + s.joint.size() + s.subtree.size();
  const AnySet model = compile_with_sensors(std::move(rec));
  AnySet world = kavelune::testing::contact_scene_world(model, "capsule_humanoid");
  for (int i = 0; i < 20; ++i) kavelune::step_world(model, world);
  AnySet workspace;
  kavelune_core::RunContext ctx{model, world, workspace};
  const kavelune_sensors::UpdateKinematicsSensorStage kin;
  const kavelune_sensors::UpdateDynamicsSensorStage dyn;
  for (auto _ : state) {
    kin.run(ctx);
    dyn.run(ctx);
  }
  state.counters["sensors"] = double(sensors);
  state.counters["ns_per_world_step"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HumanoidSensorStages)->Unit(benchmark::kNanosecond);

void BM_LidarAmongColliders(benchmark::State& state) {
  bsd::World w;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-8, 8), r(0.1f, 0.6f);
  for (int i = 0; i < 200; ++i) {
    bsd::Geometry g = i % 2 ? kavelune_hl::testing::sphere_geom(r(rng))
                            : kavelune_hl::testing::box_geom({{r(rng), r(rng), r(rng)}});
    g.position = {{u(rng), u(rng), u(rng) * 0.25f}};
    g.collision_mask = bsd::CollisionMask::collide_with_all();
    w.hierarchy.geoms.push_back(g);
  }
  bsd::Site eye;
  eye.name = "eye";
  eye.orientation = {{0.70710678f, 0, 0, 0.70710678f}};
  w.hierarchy.sites = {eye};
  bsd::LidarSensor l;
  l.site = "eye";
  l.cutoff = 30;
  l.pattern = {bsd::LidarPattern::Grid{360, 16, {0, 360}, {-15, 15}}};
  w.sensors.lidar = {l};
  kavelune::testing::ContactSceneRecords rec{std::move(w), {}};
  AnySet model = compile_with_sensors(std::move(rec));
  model.get_mut<kavelune_broadphase::BroadPhaseModel>().export_workspace = true;
  AnySet world = kavelune_core::model::new_world_data(model);
  kavelune::step_world(model, world);
  AnySet workspace;
  workspace.insert(world.get<kavelune_broadphase::BroadPhaseWorkspace>());
  kavelune_core::RunContext ctx{model, world, workspace};
  kavelune_sensors::UpdateKinematicsSensorStage{}.run(ctx);  // frame poses
  const kavelune_sensors::UpdateRaycastSensorStage cast;
  for (auto _ : state) cast.run(ctx);
  state.counters["rays_per_s"] =
      benchmark::Counter(double(state.iterations()) * 360 * 16, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LidarAmongColliders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
