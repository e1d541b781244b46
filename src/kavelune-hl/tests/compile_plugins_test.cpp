// The plug-in registry's resolution and the high-level plug-ins' results.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-hl/compile/registry.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune_hl {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavelune_core::AnySet;
using testing::v3;

// A model set with what the link tree reads besides Options, and a context.
struct Fixture {
  explicit Fixture(bsd::World w = {}) : world(std::move(w)) {
    model.insert(km::HFieldAssets{});
    model.insert(MeshModelSet{});
  }
  bsd::World world;
  AnySet model = km::build_core_model_set();
  Pipelines pipelines = build_pipelines();
  CompileContext ctx{{}, {}, {}, {}, model, pipelines, world};
};

// Builds a descriptor's plug-in and notes its type path when built.
class Recording final : public CompilePlugin {
 public:
  Recording(const PluginDescriptor& d, std::vector<std::string>& log) : d_(d), log_(log) {}
  std::string_view type_path() const override { return d_.type_path; }
  std::vector<PluginDependency> dependencies() const override {
    return make_plugin(d_)->dependencies();
  }
  std::expected<void, CompileError> build(CompileContext& ctx) const override {
    log_.emplace_back(d_.type_path);
    return d_.build(ctx);
  }

 private:
  PluginDescriptor d_;
  std::vector<std::string>& log_;
};

bsd::World one_sphere() {
  bsd::World w;
  bsd::Body b;
  b.link = testing::make_link("l", {}, {}, {testing::sphere_geom(2, v3(10, 0, 0))});
  w.hierarchy.bodies.push_back(std::move(b));
  return w;
}

TEST(CompilePlugins, EveryRegistrationOrderBuildsDependenciesFirst) {
  std::array<int, 6> order{0, 1, 2, 3, 4, 5};
  const auto table = high_level_plugins();
  int orders = 0;
  do {
    Fixture f(one_sphere());
    std::vector<std::string> log;
    CompilePluginRegistry r;
    for (int i : order) r.insert(std::make_unique<Recording>(table[i], log));
    ASSERT_TRUE(std::move(r).build_all(f.ctx));
    ASSERT_EQ(log.size(), 6u);
    auto at = [&](std::string_view p) {
      return std::find(log.begin(), log.end(), p) - log.begin();
    };
    EXPECT_LT(at(plugin_paths::kSolverOptions), at(plugin_paths::kLinkTree));
    EXPECT_LT(at(plugin_paths::kLinkTree), at(plugin_paths::kConvexHullIndex));
    EXPECT_LT(at(plugin_paths::kLinkTree), at(plugin_paths::kSdfOctreeBounds));
    EXPECT_LT(at(plugin_paths::kConvexHullIndex), at(plugin_paths::kWorldBound));
    EXPECT_LT(at(plugin_paths::kSdfOctreeBounds), at(plugin_paths::kWorldBound));
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 720);
}

TEST(CompilePlugins, IndependentPluginsBuildInRegistrationOrder) {
  Fixture f;
  std::vector<std::string> log;
  CompilePluginRegistry r;
  r.insert(std::make_unique<Recording>(kCompileKeyFrames, log));
  r.insert(std::make_unique<Recording>(kCompileSolverOptions, log));
  ASSERT_TRUE(std::move(r).build_all(f.ctx));
  EXPECT_EQ(log, (std::vector<std::string>{std::string(plugin_paths::kKeyFrames),
                                           std::string(plugin_paths::kSolverOptions)}));
}

TEST(CompilePlugins, MissingDependencyStopsBeforeTheDependent) {
  Fixture f(one_sphere());
  std::vector<std::string> log;
  CompilePluginRegistry r;
  for (const PluginDescriptor* d : {&kCompileSolverOptions, &kCompileLinkTree,
                                    &kCompileRuntimeConvexHullIndex, &kCompileWorldBound}) {
    r.insert(std::make_unique<Recording>(*d, log));
  }
  auto built = std::move(r).build_all(f.ctx);
  ASSERT_FALSE(built);
  EXPECT_EQ(
      built.error().message(),
      "Missing required dependency: zovizazu_ra::compile::sdf::CompileRuntimeSdfOctreeBounds");
  EXPECT_EQ(log.size(), 3u);
  EXPECT_FALSE(f.model.contains<WorldBound>());
}

std::expected<void, CompileError> nothing(CompileContext&) {
  return {};
}
std::expected<void, CompileError> refuse(CompileContext&) {
  return std::unexpected(CompileError::scene("plug-in B refused"));
}
constexpr std::array<std::string_view, 1> kOnA{"test::A"};
constexpr std::array<std::string_view, 1> kOnB{"test::B"};

TEST(CompilePlugins, CyclesFailuresAndOptionalDependencies) {
  Fixture f;
  {
    CompilePluginRegistry r;
    r.insert(PluginDescriptor{"test::A", kOnB, nothing});
    r.insert(PluginDescriptor{"test::B", kOnA, nothing});
    auto built = std::move(r).build_all(f.ctx);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "Missing required dependency: test::A");
  }
  {
    // B's own error is the result; A, which needs B, is never built.
    std::vector<std::string> log;
    CompilePluginRegistry r;
    r.insert(std::make_unique<Recording>(PluginDescriptor{"test::A", kOnB, nothing}, log));
    r.insert(std::make_unique<Recording>(PluginDescriptor{"test::B", {}, refuse}, log));
    auto built = std::move(r).build_all(f.ctx);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "plug-in B refused");
    EXPECT_EQ(log, std::vector<std::string>{"test::B"});
  }
  {
    class Optional final : public CompilePlugin {
      std::string_view type_path() const override { return "test::C"; }
      std::vector<PluginDependency> dependencies() const override {
        auto d = PluginDependency::on("test::absent");
        d.optional = true;
        return {d};
      }
      std::expected<void, CompileError> build(CompileContext&) const override { return {}; }
    };
    CompilePluginRegistry r;
    r.insert(std::make_unique<Optional>());
    EXPECT_TRUE(std::move(r).build_all(f.ctx));
  }
  EXPECT_TRUE(CompilePluginRegistry{}.build_all(f.ctx));
}

TEST(CompilePlugins, ASecondRegistrationIsFatal) {
  CompilePluginRegistry r;
  r.insert(kCompileKeyFrames);
  try {
    r.insert(kCompileKeyFrames);
    FAIL() << "no fatal error";
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "data already exists zovizazu_ra::compile::linktree::CompileKeyFrames");
  }
}

TEST(CompilePlugins, SolverOptionsFromTheScene) {
  bsd::SimulateOption s;
  km::Options o = solver_options(s);
  EXPECT_TRUE(std::signbit(o.gravity[0]) && std::signbit(o.gravity[1]));
  EXPECT_EQ(o.gravity[0], 0);
  EXPECT_EQ(o.gravity[2], kavel_utils::Real(-9.81f));
  EXPECT_EQ(o.shape_axis, 2u);
  EXPECT_EQ(o.relaxation, 1);
  for (auto [type, kind] :
       {std::pair{bsd::SolverType::PGS, 0}, std::pair{bsd::SolverType::PGSIMPR, 1},
        std::pair{bsd::SolverType::Newton, 3}}) {
    s.solver_type = type;
    EXPECT_EQ(static_cast<int>(solver_options(s).solver_kind), kind);
  }
  s.gravity = std::array<float, 3>{0, 0, -1};
  s.constraint_solver_iterations = 0;
  s.disable_actuators = true;
  o = solver_options(s);
  EXPECT_EQ(o.gravity[2], -1);
  EXPECT_EQ(o.max_iterations, 0u);
}

WorldBound bound_of(bsd::World w) {
  Fixture f(std::move(w));
  CompilePluginRegistry r;
  for (const PluginDescriptor& d : high_level_plugins()) r.insert(d);
  auto built = std::move(r).build_all(f.ctx);
  if (!built) ADD_FAILURE() << built.error().message();
  return f.model.get<WorldBound>();
}

TEST(CompilePlugins, WorldBoundKeepsTheOriginAndAUnitBox) {
  WorldBound b = bound_of(one_sphere());
  EXPECT_EQ(b.min, (std::array<float, 3>{0, -2, -2}));
  EXPECT_EQ(b.max, (std::array<float, 3>{12, 2, 2}));

  bsd::World plane;
  plane.hierarchy.geoms.push_back(testing::plane_geom());
  b = bound_of(plane);
  EXPECT_EQ(b.min, (std::array<float, 3>{-0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(b.max, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));

  // A link carried by a hinge: its collider box sits where the link rests.
  bsd::World arm;
  bsd::Body body;
  body.link = testing::make_link("a", v3(0, 0, 1), {testing::hinge(v3(0, 1, 0))},
                                 {testing::sphere_geom(0.5f, v3(2, 0, 0))});
  arm.hierarchy.bodies.push_back(std::move(body));
  b = bound_of(arm);
  EXPECT_NEAR(b.max[0], 2.5f, 1e-6);
  EXPECT_NEAR(b.max[2], 1.5f, 1e-6);
  EXPECT_NEAR(b.min[2], 0, 1e-6);

  // A jointless child merged into the hinged link: its sphere is placed by
  // the carrying link's rest pose and the child's frame within it.
  bsd::Link child =
      testing::make_link("c", v3(0, 0, 1), {}, {testing::sphere_geom(0.5f, v3(1, 0, 0))});
  child.local_rotation = bsd::Quatf{{0, 0, float(std::sqrt(0.5)), float(std::sqrt(0.5))}};
  bsd::World merged = arm;
  merged.hierarchy.bodies[0].link.children.push_back(child);
  b = bound_of(merged);
  EXPECT_NEAR(b.max[1], 1.5f, 1e-6);
  EXPECT_NEAR(b.max[2], 2.5f, 1e-6);
  EXPECT_NEAR(b.max[0], 2.5f, 1e-6);

  arm.statistic.extent = std::array<float, 3>{0.1f, 0.2f, 0.3f};
  arm.statistic.center = std::array<float, 3>{1, 1, 1};
  b = bound_of(arm);
  EXPECT_EQ(b.min, (std::array<float, 3>{0.9f, 0.8f, 0.7f}));
}

TEST(CompilePlugins, RuntimeBoundsRebuildKeepsTheModelUid) {
  Fixture f;
  kavelune_mesh_cooking::CookedConvexHull h;
  h.aabb = {{-1, -2, -3}, {1, 2, 3}};
  f.ctx.hulls = {h};
  build_runtime_convex_hull_index(f.ctx);
  build_runtime_sdf_octree_bounds(f.ctx);
  EXPECT_EQ(f.model.get<km::RuntimeConvexHullIndex>().bounds.at(0).max,
            (std::array<kavel_utils::Real, 3>{1, 2, 3}));
  EXPECT_TRUE(f.model.get<km::RuntimeSdfOctreeBounds>().bounds.empty());
  const auto uid = f.model.get<km::ModelUid>().value;
  f.ctx.hulls.push_back(h);
  build_runtime_convex_hull_index(f.ctx);
  EXPECT_EQ(f.model.get<km::RuntimeConvexHullIndex>().bounds.size(), 2u);
  EXPECT_EQ(f.model.get<km::ModelUid>().value, uid);
}

TEST(CompilePlugins, KeyFramesKeepEveryRecordAndTheLastName) {
  bsd::World w;
  for (const char* name : {"home", "", "home"}) {
    bsd::Keyframe k;
    if (*name) k.name = name;
    k.dof_pos = {float(w.keyframes.size())};
    w.keyframes.push_back(k);
  }
  Fixture f(w);
  ASSERT_TRUE(kCompileKeyFrames.build(f.ctx));
  const KeyFrames& k = f.model.get<KeyFrames>();
  EXPECT_EQ(k.keyframes, w.keyframes);
  EXPECT_EQ(k.names.size(), 1u);
  EXPECT_EQ(k.names.at("home"), 2u);
}

}  // namespace
}  // namespace kavelune_hl
