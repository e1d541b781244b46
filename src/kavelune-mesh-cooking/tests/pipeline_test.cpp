#include <cmath>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>

#include "kavel-log/process_logging.h"
#include "kavel-log/testing/log_check.h"
#include "kavelune-mesh-cooking/pipeline/builder.h"
#include "kavelune-mesh-cooking/tests/mesh_fixtures.h"

namespace {

using namespace kavelune_mesh_cooking;
namespace bsd = brevant_scene_descriptor;
using Policy = bsd::MeshCollisionCookPolicy;

class Capture : public kavel_log::LogSink {
 public:
  void on_record(const kavel_log::LogRecord& r) override {
    std::lock_guard g(m);
    messages.push_back(r.message);
  }
  bool saw(const std::string& part) {
    std::lock_guard g(m);
    for (const auto& s : messages)
      if (s.find(part) != std::string::npos) return true;
    return false;
  }
  std::mutex m;
  std::vector<std::string> messages;
};

bsd::Geometry mesh_geom(const std::string& mesh, std::optional<bsd::Vec3f> scale = {},
                        bsd::ShapeType shape = bsd::ShapeType::Mesh) {
  bsd::Geometry g;
  g.shape = shape;
  g.mesh = mesh;
  g.mesh_scale = scale;
  return g;
}

bsd::MeshData l_mesh(const char* name) {
  // Two boxes side by side make a concave L-ish step.
  bsd::MeshData a = mesh_fixtures::box(2, 1, 1, 0, 0, 0);
  bsd::MeshData b = mesh_fixtures::box(1, 1, 1, -0.5f, 0, 1);
  for (auto& t : *b.triangles)
    for (auto& i : t.c) i += 8;
  a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
  a.triangles->insert(a.triangles->end(), b.triangles->begin(), b.triangles->end());
  a.name = name;
  return a;
}

struct Sink : CompileProgressSink {
  std::vector<ProgressEvent> events;
  void report(const ProgressEvent& e) override { events.push_back(e); }
};

TEST(MeshCookingPipeline, RequestsAreSharedAndUsagesKeyedByScale) {
  MeshCookingBuilder b;
  const auto key = MeshSourceKey::from_path("meshes/arm.obj", "Link1");
  auto id = b.add_submesh(key, "arm", "Link1", mesh_fixtures::box(1, 1, 1));
  ASSERT_TRUE(id);
  // The same file and submesh through another asset: the first id, data dropped.
  EXPECT_EQ(*b.add_submesh(MeshSourceKey::from_path("meshes//arm.obj", "Link1"), "arm2", "Link1",
                           mesh_fixtures::box(5, 5, 5)),
            *id);
  EXPECT_EQ(b.canonical_meshes()[0].name, "meshes/arm.obj#Link1");
  ASSERT_TRUE(b.register_source("arm", *id, {}, {}, bsd::Vec3f{{2, 1, 1}}, Policy::Default));
  ASSERT_TRUE(b.register_source("plain", *id, {}, {}, {}, Policy::Default));

  bsd::World w;
  w.hierarchy.geoms = {mesh_geom("arm", bsd::Vec3f{{0.5f, 1, 1}}), mesh_geom("plain"),
                       mesh_geom("plain", bsd::Vec3f{{1, 1, 1}}), mesh_geom("arm")};
  bsd::Geometry hidden = mesh_geom("plain", bsd::Vec3f{{3, 3, 3}});
  hidden.collision_mask = {0, 0};
  w.hierarchy.geoms.push_back(hidden);
  auto set = std::move(b).build(w, bsd::SimulateOption{}, nullptr);
  ASSERT_TRUE(set) << set.error().message();
  // arm x (0.5,1,1) and plain share the identity request; arm alone is (2,1,1).
  EXPECT_EQ(set->artifacts.size(), 2u);
  EXPECT_EQ(set->geom_artifacts.size(), 3u);
  const auto& plain = set->geom_artifacts.at(GeomCookKey{std::nullopt, "plain", false});
  const auto& arm_half =
      set->geom_artifacts.at(GeomCookKey{bsd::Vec3f{{0.5f, 1, 1}}, "arm", false});
  EXPECT_EQ(plain, arm_half);
  const auto& arm = set->geom_artifacts.at(GeomCookKey{std::nullopt, "arm", false});
  const CookedConvexHull& wide = set->hulls[set->artifacts[arm[0]].first];
  EXPECT_EQ(wide.aabb.max[0] - wide.aabb.min[0], 2.0f);
  EXPECT_EQ(set->sources.at("arm").scale, (bsd::Vec3f{{2, 1, 1}}));
}

TEST(MeshCookingPipeline, RegistrationConflictsAndResolveErrors) {
  MeshCookingBuilder b;
  auto id = *b.add_submesh(MeshSourceKey::from_memory("buf"), "a", "", mesh_fixtures::box(1, 1, 1));
  const bsd::Quatf q{{0, 0, 0.6f, 0.8f}}, nq{{-0.0f, -0.0f, -0.6f, -0.8f}};
  ASSERT_TRUE(b.register_source("a", id, {}, q, {}, Policy::Sdf));
  EXPECT_TRUE(b.register_source("a", id, {}, nq, {}, Policy::Sdf));
  EXPECT_EQ(b.register_source("a", id, {}, q, bsd::Vec3f{{2, 2, 2}}, Policy::Sdf).error().message(),
            "mesh source \"a\" was registered with conflicting cooking config");

  struct Case {
    bsd::Geometry geom;
    const char* message;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {mesh_geom("a"),
       "mesh geom Mesh references mesh source \"a\" whose default collision cooking policy Sdf "
       "does not "
       "provide a compatible convex path"},
      {mesh_geom("missing"), "mesh source \"missing\" was not registered in MeshCookingBuilder"},
      {mesh_geom("a", bsd::Vec3f{{1, inf, 1}}),
       "mesh source \"a\" uses non-finite mesh scale [[1.0, inf, 1.0]]"},
  };
  for (const Case& c : cases) {
    bsd::World w;
    w.hierarchy.geoms = {c.geom};
    auto r = MeshCookRequest::resolve(b.registry(), w);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // An SDF geom is cooked through the SDF road whatever the asset's policy.
  bsd::World w;
  w.hierarchy.geoms = {mesh_geom("a", {}, bsd::ShapeType::Sdf)};
  auto r = MeshCookRequest::resolve(b.registry(), w);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->requests[0].policy, Policy::Sdf);
}

TEST(MeshCookingPipeline, BudgetZeroFallsBackToOneHullWithWarningAndProgressIsReported) {
  const kavel_log::testing::ExpectLog warned0(
      kavel_log::Level::Warn, "kavelune_mesh_cooking::toolkit::coacd", "exceeding runtime budget");

  auto* state = kavel_log::log_global_state();
  if (!state) {
    kavel_log::init_process_logging(kavel_log::Level::Info);
    state = kavel_log::log_global_state();
  }
  ASSERT_NE(state, nullptr);
  auto capture = std::make_shared<Capture>();
  auto handle = kavel_log::add_log_sink(*state, capture);

  MeshCookingBuilder b;
  bsd::World w;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "l" + std::to_string(i);
    auto id = *b.add_submesh(MeshSourceKey::from_memory(name), name, "", l_mesh(name.c_str()));
    ASSERT_TRUE(b.register_source(name, id, {}, {}, {}, Policy::ConvexDecomposition));
    bsd::Body body;
    body.link.geoms.push_back(mesh_geom(name));
    w.hierarchy.bodies.push_back(body);
  }
  bsd::SimulateOption opt;
  opt.runtime_max_convex_hulls_per_mesh = 0;
  opt.coacd_strategy.threshold = 0.05;
  Sink sink;
  auto set = std::move(b).build(w, opt, &sink);
  ASSERT_TRUE(set) << set.error().message();
  ASSERT_EQ(set->artifacts.size(), 3u);
  for (const MeshArtifact& a : set->artifacts) EXPECT_EQ(a.kind, MeshArtifact::Kind::SingleHull);
  EXPECT_TRUE(capture->saw("exceeding runtime budget 0; using single-convex fallback"));
  ASSERT_EQ(sink.events.size(), 4u);
  const float expected[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sink.events[i].stage, "coacd");
    EXPECT_EQ(sink.events[i].fraction, expected[i]);
  }
}

TEST(MeshCookingPipeline, DecompositionWithinBudgetGivesAHullRangeInSubmeshOrder) {
  MeshCookingBuilder b;
  auto a = *b.add_submesh(MeshSourceKey::from_memory("two", "L"), "two", "L", l_mesh("x"));
  auto c = *b.add_submesh(MeshSourceKey::from_memory("two", "cube"), "two", "cube",
                          mesh_fixtures::box(1, 1, 1));
  ASSERT_TRUE(b.register_source("two", a, {}, {}, {}, Policy::ConvexDecomposition));
  ASSERT_TRUE(b.register_source("two", c, {}, {}, {}, Policy::ConvexDecomposition));
  bsd::World w;
  w.hierarchy.geoms = {mesh_geom("two")};
  bsd::SimulateOption opt;
  opt.coacd_strategy.threshold = 0.05;
  auto set = std::move(b).build(w, opt, nullptr);
  ASSERT_TRUE(set) << set.error().message();
  const auto& ids = set->geom_artifacts.at(GeomCookKey{std::nullopt, "two", false});
  ASSERT_EQ(ids.size(), 2u);
  const MeshArtifact& l = set->artifacts[ids[0]];
  EXPECT_EQ(l.kind, MeshArtifact::Kind::DecomposedHulls);
  EXPECT_GE(l.end - l.first, 2u);
  EXPECT_EQ(set->artifacts[ids[1]].kind, MeshArtifact::Kind::DecomposedHulls);
}

TEST(MeshCookingPipeline, AFailingProgressSinkDoesNotStopCooking) {
  const kavel_log::testing::ExpectLog warned0(kavel_log::Level::Warn,
                                              "zovizazu_ra::compile::progress", "panicked");

  struct Throwing : CompileProgressSink {
    int calls = 0;
    void report(const ProgressEvent&) override {
      ++calls;
      throw std::runtime_error("sink broke");
    }
  } sink;
  MeshCookingBuilder b;
  auto id = *b.add_submesh(MeshSourceKey::from_memory("c"), "c", "", mesh_fixtures::box(1, 1, 1));
  ASSERT_TRUE(b.register_source("c", id, {}, {}, {}, Policy::ConvexDecomposition));
  bsd::World w;
  w.hierarchy.geoms = {mesh_geom("c")};
  auto set = std::move(b).build(w, bsd::SimulateOption{}, &sink);
  ASSERT_TRUE(set);
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(set->artifacts.size(), 1u);
}

TEST(MeshCookingPipeline, KeyTextsAndSdfRoad) {
  EXPECT_EQ(MeshSourceKey::from_memory("buf", "s").text(), "memory:buf#s");
  // A path that is not UTF-8 still has a text.
  EXPECT_EQ(MeshSourceKey::from_path(std::string("a\xff.obj")).text(), "a\xEF\xBF\xBD.obj");
  MeshCookingBuilder b;
  auto id = *b.add_submesh(MeshSourceKey::from_memory("s"), "s", "", mesh_fixtures::box(1, 1, 1));
  ASSERT_TRUE(b.register_source("s", id, {}, {}, {}, Policy::Default));
  bsd::World w;
  w.hierarchy.geoms = {mesh_geom("s", {}, bsd::ShapeType::Sdf)};
  auto set = std::move(b).build(w, bsd::SimulateOption{}, nullptr);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(set->artifacts[0].kind, MeshArtifact::Kind::SdfOctree);
  EXPECT_EQ(set->sdf_octrees.size(), 1u);
}

}  // namespace
