// The runtime's compile plug-ins on compiled scenes: gravity compensation
// against free fall, cameras following and looking at links, and the order
// in which the whole plug-in table builds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavel-log/testing/log_check.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-hl/model/link.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/plugins/camera.h"
#include "kavelune/plugins/gravcomp.h"
#include "kavelune/plugins/pickdrag.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/kvx_text.h"

namespace kavelune {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace hl = kavelune_hl;
using kavelune_core::AnySet;
using kavelune_core::Real;

bsd::World read(const std::string& text) {
  auto w = bsd::parse_world_json(text);
  if (!w) throw std::runtime_error(w.error().text());
  return std::move(*w);
}

AnySet compile(bsd::World w) {
  auto m = compile_model(std::move(w));
  if (!m) throw std::runtime_error(m.error().message());
  return std::move(*m);
}

// A free 1 kg box at z = 1, turned about X, its centre of mass off its
// origin, with a gravity-compensation factor.
std::string gravcomp_box(double factor) {
  return testing::world_json(fmt::format(
      R"({{"bodies": [{{"free": {{"friction_loss": 0, "armature": 0}}, "link": {{"name": "box",
      "local_translation": [0, 0, 1], "local_rotation": [0.3826834, 0, 0, 0.9238795],
      "gravcomp": {},
      "geoms": [{{"shape": "Box", "size": [0.1, 0.1, 0.1],
        "inertial": {{"mass": 1, "pos": [0.05, 0.02, 0], "diag_inertia": [0.006, 0.007, 0.008]}}}}]}}}}]}})",
      factor));
}

// The world position of link 0's origin.
hl::Vec3 origin_of(const AnySet& model, const AnySet& world) {
  const auto& t = world.get<kavelune_core::data::GlobalTransforms>().items;
  return hl::Link::of(model, 0).pose_from_transforms(t).t;
}

TEST(GravityCompensation, FullFactorHoldsAFreeBodyAlsoWithAHeavierWorld) {
  const AnySet model = compile(read(gravcomp_box(1.0)));
  AnySet plain = km::new_world_data(model);
  AnySet heavy = km::new_world_data(model);
  ASSERT_TRUE(hl::Link::of(model, 0).set_mass_override(Real(3), heavy));
  for (AnySet* world : {&plain, &heavy}) {
    forward_world(model, *world);
    const hl::Vec3 start = origin_of(model, *world);
    for (int i = 0; i < 1000; ++i) step_world(model, *world);
    EXPECT_LT((origin_of(model, *world) - start).norm(), 1e-4);
  }
}

TEST(GravityCompensation, HalfFactorFallsAtHalfGravity) {
  const AnySet model = compile(read(gravcomp_box(0.5)));
  AnySet world = km::new_world_data(model);
  forward_world(model, world);
  const double z0 = origin_of(model, world).z();
  const int n = 500;
  for (int i = 0; i < n; ++i) step_world(model, world);
  const double t = n * 0.002;
  const double fall = z0 - origin_of(model, world).z();
  EXPECT_NEAR(fall, 9.81 * t * t / 4, 0.01 * 9.81 * t * t / 4);
}

TEST(GravityCompensation, StageOnlyForPositiveFactors) {
  for (double f : {0.0, -0.5}) {
    const AnySet model = compile(read(gravcomp_box(f)));
    EXPECT_FALSE(model.get<hl::Pipelines>().step.node_of(
        kavelune_core::type_id_of<ComputeGravityCompensation>()))
        << f;
  }
  const AnySet model = compile(read(gravcomp_box(1)));
  const auto& p = model.get<hl::Pipelines>();
  const auto gc = p.step.level_of(kavelune_core::type_id_of<ComputeGravityCompensation>());
  ASSERT_TRUE(gc);
  EXPECT_LT(
      *gc,
      *p.step.level_of(
          kavelune_core::type_id_of<kavelune_core::pipeline::ComputeInertiaMatrixBiasForce>()));
  EXPECT_FALSE(p.forward.node_of(kavelune_core::type_id_of<ComputeGravityCompensation>()));
}

// A hinge about Z at the origin with an arm link, and a target body.
bsd::World camera_scene() {
  return read(testing::world_json(R"({"bodies": [
      {"link": {"name": "arm", "joints": [{"name": "hinge", "type_": "Revolute", "axis": [0, 0, 1]}],
        "geoms": [{"shape": "Sphere", "size": [0.05, 0, 0], "position": [1, 0, 0]}]}},
      {"link": {"name": "target", "local_translation": [2, 1, 0.5],
        "geoms": [{"shape": "Sphere", "size": [0.05, 0, 0]}]}}]})"));
}

bsd::Camera camera(std::string name, bsd::PositionTrack p, bsd::RotationTrack r) {
  bsd::Camera c;
  c.name = std::move(name);
  c.position_track = p;
  c.rotation_track = r;
  return c;
}

TEST(Cameras, FixedLocalFollowsItsLinkAndLookAtPointsAtTheTarget) {
  bsd::World w = camera_scene();
  bsd::Camera local =
      camera("local", bsd::PositionTrack::FixedLocal, bsd::RotationTrack::FixedLocal);
  local.position = {{0.5f, 0.2f, 0.3f}};
  local.orientation = {{0.f, 0.7071068f, 0.f, 0.7071068f}};
  w.hierarchy.bodies[0].link.cameras.push_back(local);
  bsd::Camera look = camera("look", bsd::PositionTrack::FixedWorld, bsd::RotationTrack::LookAtLink);
  look.position = {{-1.f, -2.f, 3.f}};
  look.track_target = "target";
  w.hierarchy.cameras.push_back(look);
  bsd::Camera above =
      camera("above", bsd::PositionTrack::FixedWorld, bsd::RotationTrack::LookAtLink);
  above.position = {{2.f, 1.f, 4.f}};
  above.orientation = {{0.f, 0.f, 0.3826834f, 0.9238795f}};
  above.track_target = "target";
  w.hierarchy.cameras.push_back(above);
  const AnySet model = compile(std::move(w));
  EXPECT_EQ(*model.get<CameraModel>().index_of("local"), 2u);  // world cameras first

  AnySet world = km::new_world_data(model);
  const double q = std::numbers::pi / 2;
  world.get_mut<kavelune_core::data::DofKinematics>().dof_pos.at(0) = Real(q);
  forward_world(model, world);
  const auto& poses = world.get<CameraData>().poses;

  // Link pose: rotation q about Z at the origin; camera = link ∘ local.
  const hl::Quat link_q(Eigen::AngleAxis<Real>(Real(q), hl::Vec3::UnitZ()));
  const hl::Quat want_q = link_q * hl::Quat(0.7071068, 0, 0.7071068, 0);
  EXPECT_LT((poses[2].t - link_q * hl::Vec3(0.5, 0.2, 0.3)).norm(), 1e-6);
  EXPECT_NEAR(std::abs(poses[2].q.dot(want_q)), 1.0, 1e-6);

  const hl::Vec3 to_target = (hl::Vec3(2, 1, 0.5) - poses[0].t).normalized();
  EXPECT_LT((poses[0].q * -hl::Vec3::UnitZ() - to_target).norm(), 1e-5);
  EXPECT_GT((poses[0].q * hl::Vec3::UnitY()).z(), 0);  // up stays up

  // Straight above the target there is no look direction: rotation kept.
  EXPECT_NEAR(std::abs(poses[1].q.dot(hl::Quat(0.9238795, 0, 0, 0.3826834))), 1.0, 1e-6);
}

TEST(Cameras, ASpeedLimitedCameraCoversItsFractionPerPass) {
  bsd::World w = camera_scene();
  bsd::Camera slow = camera("slow", bsd::PositionTrack::FixedLocal, bsd::RotationTrack::Free);
  slow.position = {{0.5f, 0.2f, 0.3f}};
  slow.track_position_speed = 0.25f / w.simulate_option.timestep;
  w.hierarchy.bodies[0].link.cameras.push_back(slow);
  const AnySet model = compile(std::move(w));
  AnySet world = km::new_world_data(model);
  const hl::Vec3 start = world.get<CameraData>().poses.at(0).t;
  world.get_mut<kavelune_core::data::DofKinematics>().dof_pos.at(0) = Real(std::numbers::pi / 2);
  const hl::Vec3 goal(-0.2, 0.5, 0.3);
  forward_world(model, world);
  EXPECT_LT((world.get<CameraData>().poses[0].t - (0.75 * start + 0.25 * goal)).norm(), 1e-5);
}

TEST(Cameras, NoCamerasNoStageAndDuplicateNamesAreCompileErrors) {
  const AnySet model = compile(camera_scene());
  EXPECT_TRUE(model.get<CameraModel>().cameras.empty());
  EXPECT_FALSE(
      model.get<hl::Pipelines>().forward.node_of(kavelune_core::type_id_of<UpdateCamerasStage>()));
  EXPECT_TRUE(km::new_world_data(model).get<CameraData>().poses.empty());

  bsd::World w = camera_scene();
  w.hierarchy.cameras.push_back(camera("eye", bsd::PositionTrack::Free, bsd::RotationTrack::Free));
  w.hierarchy.cameras.push_back(camera({}, bsd::PositionTrack::Free, bsd::RotationTrack::Free));
  w.hierarchy.cameras.back().name.reset();
  w.hierarchy.bodies[1].link.cameras.push_back(
      camera("eye", bsd::PositionTrack::Free, bsd::RotationTrack::Free));
  auto r = compile_model(std::move(w));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Camera name 'eye' is not unique");
}

// A 1 kg box hanging on a hinge about Y, its centre `depth` below the axis.
std::string hanging_box(double depth, double half) {
  return testing::world_json(fmt::format(
      R"({{"bodies": [{{"link": {{"name": "box",
      "joints": [{{"name": "hinge", "type_": "Revolute", "axis": [0, 1, 0]}}],
      "geoms": [{{"shape": "Box", "size": [{1}, {1}, {1}], "position": [0, 0, {0}],
        "inertial": {{"mass": 1, "diag_inertia": [0.001, 0.001, 0.001]}}}}]}}}}]}})",
      -depth, half));
}

TEST(PickDrag, AGrabbedPointFollowsItsTargetAlsoNearTheJointAxis) {
  struct Case {
    double depth, half, chord;
  } cases[] = {{0.5, 0.05, 0.1}, {0.08, 0.02, 0.01}};
  for (const Case& c : cases) {
    AnySet model = compile(read(hanging_box(c.depth, c.half)));
    AnySet world = km::new_world_data(model);
    forward_world(model, world);
    {
      // Picking casts through the broad phase's exported workspace: without
      // it nothing is grabbed and the app is told why.
      const kavel_log::testing::ExpectLog failed(
          kavel_log::Level::Warn, "kavelune::plugins::pickdrag",
          "pick raycast failed: immediate raycast requires "
          "BroadPhaseModel::report_flags.workspace = true and a completed BroadPhase stage");
      EXPECT_FALSE(PickDrager::pick(model, world, {{-1, 0, float(-c.depth)}, {1, 0, 0}}));
      EXPECT_FALSE(world.contains<PickDrager>());
    }
    model.get_mut<kavelune_broadphase::BroadPhaseModel>().export_workspace = true;
    forward_world(model, world);
    PickRay miss{{-1, 0, 5}, {1, 0, 0}};
    EXPECT_FALSE(PickDrager::pick(model, world, miss));
    EXPECT_FALSE(world.contains<PickDrager>());
    const auto hit = PickDrager::pick(model, world, {{-1, 0, float(-c.depth)}, {1, 0, 0}});
    ASSERT_TRUE(hit) << c.depth;
    EXPECT_NEAR((*hit)[0], -c.half, 1e-5);
    // The target moves along the circle the point can reach.
    const double r = std::hypot(c.half, c.depth);
    const double turn = 2 * std::asin(c.chord / (2 * r));
    const hl::Vec3 p((*hit)[0], (*hit)[1], (*hit)[2]);
    const hl::Vec3 target = Eigen::AngleAxis<Real>(Real(turn), hl::Vec3::UnitY()) * p;
    auto& drag = world.get_mut<PickDrager>();
    drag.target = {float(target.x()), float(target.y()), float(target.z())};
    for (int i = 0; i < 1000; ++i) step_world(model, world);  // 2 s
    const auto& grab = *world.get<PickDrager>().grab;
    const auto& T = world.get<kavelune_core::data::GlobalTransforms>().items.at(grab.link);
    const hl::Vec3 w = T.r + T.E.transpose() * hl::Vec3(grab.local_point[0], grab.local_point[1],
                                                        grab.local_point[2]);
    EXPECT_LT((w - target).norm(), 0.01 * c.chord / 0.1) << c.depth;
  }
}

// Records builds instead of running them, keeping each plug-in's dependencies.
class Recorder final : public hl::CompilePlugin {
 public:
  Recorder(std::unique_ptr<hl::CompilePlugin> inner, std::vector<std::string>& log)
      : inner_(std::move(inner)), path_(inner_->type_path()), log_(log) {}
  std::string_view type_path() const override { return path_; }
  std::vector<hl::PluginDependency> dependencies() const override { return inner_->dependencies(); }
  std::expected<void, hl::CompileError> build(hl::CompileContext&) const override {
    log_.push_back(path_);
    return {};
  }

 private:
  std::unique_ptr<hl::CompilePlugin> inner_;
  std::string path_;
  std::vector<std::string>& log_;
};

TEST(CompilePluginTable, EveryPluginBuildsOnceAfterThoseItNames) {
  std::vector<std::unique_ptr<hl::CompilePlugin>> plugins = make_runtime_plugins({});
  for (const hl::PluginDescriptor& d : hl::high_level_plugins()) {
    plugins.push_back(hl::make_plugin(d));
  }
  std::map<kavelune_core::TypeId, std::vector<kavelune_core::TypeId>> deps;
  std::map<kavelune_core::TypeId, std::string> names;
  std::vector<std::string> log;
  hl::CompilePluginRegistry registry;
  for (auto& p : plugins) {
    for (const auto& d : p->dependencies()) deps[p->type_id()].push_back(d.type_id);
    names[p->type_id()] = std::string(p->type_path());
    registry.insert(std::make_unique<Recorder>(std::move(p), log));
  }
  AnySet model;
  hl::Pipelines pipelines;
  bsd::World world;
  hl::CompileContext ctx{{}, {}, {}, {}, model, pipelines, world};
  ASSERT_TRUE(std::move(registry).build_all(ctx));
  EXPECT_EQ(names.size(), 19u);
  ASSERT_EQ(log.size(), names.size());
  EXPECT_EQ(std::set<std::string>(log.begin(), log.end()).size(), log.size());
  auto position = [&](const std::string& path) {
    return std::find(log.begin(), log.end(), path) - log.begin();
  };
  for (const auto& [id, list] : deps) {
    for (const auto& d : list) {
      EXPECT_LT(position(names.at(d)), position(names.at(id))) << names.at(id);
    }
  }
}

}  // namespace
}  // namespace kavelune
