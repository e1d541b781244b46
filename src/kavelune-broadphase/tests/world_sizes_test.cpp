// Worlds of one model with their own geometry sizes, stepped one after the
// other on one thread's workspace, must each see their own bounds.

#include <gtest/gtest.h>

#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-broadphase/testing/scene_fixture.h"
#include "kavelune-broadphase/workspace.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/testing/fixtures.h"

namespace kavelune_broadphase {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::AnySet;
using km::write_geom_size;

// A static sphere (r 0.5, geom 0) at the origin and a body sphere (r 0.5,
// geom 1) 2 m away along x.
struct TwoSpheres {
  AnySet model;
  std::vector<NodeTransform> transforms;
  km::Index body = 0;

  TwoSpheres() {
    km::SceneBuilder b;
    b.add_material(km::PhysMaterial{});
    body = kavelune_core::testing::add_free_body(
        b, kavelune_core::Vec3::Zero(),
        kavelune_core::testing::box_inertia(1, kavelune_core::Vec3::Constant(0.5)));
    km::Collider fixed;
    fixed.shape = km::Shape::sphere(0.5f);
    b.add_collider(fixed);
    km::Collider moving;
    moving.owner = body;
    moving.shape = km::Shape::sphere(0.5f);
    b.add_collider(moving);
    km::BuiltScene built = b.finish();
    const std::size_t links = built.scene.links.size();
    model.insert(km::ModelUid{km::next_model_uid()});
    model.insert(std::move(built.scene));
    model.insert(km::HFieldAssets{});
    model.insert(GeomSizes{{{0.5f, 0, 0}, {0.5f, 0, 0}}, 0});
    model.insert(ColliderGeomTable{{0, 1}});
    BroadPhaseBuildInput in;
    for (std::size_t l = 0; l < links; ++l) {
      in.links.links.push_back(HlLinkInfo{"l" + std::to_string(l),
                                          l ? std::optional<std::uint64_t>(l - 1) : std::nullopt,
                                          false,
                                          {std::uint32_t(l)}});
    }
    in.links.collider_link = {0, body};
    EXPECT_TRUE(build_broad_phase(model, in).has_value());
    transforms.assign(links, NodeTransform{});
    for (std::size_t l = 1; l < links; ++l) transforms[l].r = kavelune_core::Vec3(2, 0, 0);
  }
};

std::size_t step(TwoSpheres& s, AnySet& world, BroadPhaseWorkspace& ws) {
  std::vector<OrderedPair> pairs;
  compute_pairs(s.model, world, s.transforms, ws, kavel_utils::object_pool_slot(), pairs);
  return pairs.size();
}

TEST(WorldSizes, AlternatingWorldsKeepTheirOwnBounds) {
  TwoSpheres s;
  AnySet grown, plain, same_revision;
  write_geom_size(s.model, grown, 0, {1.8f, 0, 0});          // static sphere reaches the body
  write_geom_size(s.model, same_revision, 0, {0.6f, 0, 0});  // same revision, still apart
  ASSERT_EQ(grown.get<GeomSizes>().revision, same_revision.get<GeomSizes>().revision);
  BroadPhaseWorkspace ws;  // one thread's workspace serves all three
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(step(s, grown, ws), 1u) << round;
    EXPECT_EQ(step(s, plain, ws), 0u) << round;
    EXPECT_EQ(step(s, same_revision, ws), 0u) << round;
  }
  EXPECT_FALSE(plain.contains<BroadPhaseWorldShapes>());
  // A later write is picked up once.
  write_geom_size(s.model, same_revision, 0, {2.0f, 0, 0});
  EXPECT_EQ(step(s, same_revision, ws), 1u);
  EXPECT_EQ(step(s, grown, ws), 1u);
  EXPECT_EQ(step(s, plain, ws), 0u);
}

TEST(WorldSizes, RefreshOnlyOnNewRevision) {
  TwoSpheres s;
  const auto& bpm = s.model.get<BroadPhaseModel>();
  AnySet world;
  write_geom_size(s.model, world, 1, {0.25f, 0, 0});
  BroadPhaseWorldShapes shapes;
  const std::uint64_t geoms[] = {0, 1};
  EXPECT_TRUE(refresh_world_shapes(shapes, bpm, geoms, world.get<GeomSizes>(), false));
  EXPECT_FALSE(refresh_world_shapes(shapes, bpm, geoms, world.get<GeomSizes>(), false));
  EXPECT_EQ(box_max(shapes.collider_shapes[1].local_box), Vec3f::Constant(0.25f));
  EXPECT_EQ(shapes.collider_shapes[0], bpm.collider_shapes[0]);
  write_geom_size(s.model, world, 1, {0.0f, 0, 0});
  EXPECT_THROW(
      {
        try {
          refresh_world_shapes(shapes, bpm, geoms, world.get<GeomSizes>(), false);
        } catch (const kavel_utils::Fatal& e) {
          EXPECT_STREQ(e.what(), "assertion failed: radius > 0.0");
          throw;
        }
      },
      kavel_utils::Fatal);
  // A collider made from no geom keeps the model's bounds.
  const std::uint64_t no_geom[] = {kNoGeom, kNoGeom};
  EXPECT_TRUE(refresh_world_shapes(shapes, bpm, no_geom, world.get<GeomSizes>(), true));
  EXPECT_EQ(shapes.collider_shapes, bpm.collider_shapes);
}

TEST(WorldSizes, ExportFollowsTheSwitches) {
  TwoSpheres s;
  AnySet world, step_ws;
  auto& ws = step_ws.get_or_insert_with<BroadPhaseWorkspace>([] { return BroadPhaseWorkspace{}; });
  auto& pairs = step_ws.get_or_insert_with<BroadPhasePairs>([] { return BroadPhasePairs{}; });
  compute_pairs(s.model, world, s.transforms, ws, kavel_utils::object_pool_slot(), pairs.pairs);
  export_broad_phase(s.model, world, step_ws);
  EXPECT_FALSE(world.contains<BroadPhaseWorkspace>());
  EXPECT_FALSE(world.contains<BroadPhasePairs>());
  s.model.get_mut<BroadPhaseModel>().export_workspace = true;
  s.model.get_mut<BroadPhaseModel>().export_pairs = true;
  pairs.pairs.push_back(OrderedPair::make(0, 1));
  export_broad_phase(s.model, world, step_ws);
  EXPECT_EQ(world.get<BroadPhaseWorkspace>().collider_world_aabbs.size(), 2u);
  EXPECT_EQ(world.get<BroadPhasePairs>().pairs.size(), 1u);
  s.model.get_mut<BroadPhaseModel>().export_pairs = false;
  export_broad_phase(s.model, world, step_ws);
  EXPECT_FALSE(world.contains<BroadPhasePairs>());
  EXPECT_TRUE(world.contains<BroadPhaseWorkspace>());
}

TEST(WorldSizes, BuildRenewsUidAndRejectsUnknownLinks) {
  TwoSpheres s;
  EXPECT_TRUE(s.model.contains<BroadPhaseAlgorithm>());
  EXPECT_EQ(s.model.get<BroadPhaseAlgorithm>().search->name(), "Bvh");
  AnySet other;
  other.insert(km::ModelUid{km::next_model_uid()});
  const std::uint64_t before = other.get<km::ModelUid>().value;
  other.insert(kavelune_core::testing::build_fixture("world").scene);
  other.insert(km::HFieldAssets{});
  BroadPhaseBuildInput in;
  in.links.links.push_back(HlLinkInfo{"world", std::nullopt, false, {0}});
  EXPECT_TRUE(build_broad_phase(other, in).has_value());
  EXPECT_NE(other.get<km::ModelUid>().value, before);
  AnySet bad;
  bad.insert(kavelune_core::testing::build_fixture("world").scene);
  bad.insert(km::HFieldAssets{});
  in.ignored_link_pairs = {{"world", "nope"}};
  auto r = build_broad_phase(bad, in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "invalid link id: nope");
  EXPECT_FALSE(bad.contains<BroadPhaseModel>());
}

// Asset-backed colliders take their boxes from the model set, as stored.
TEST(WorldSizes, BuildReadsAssetBoxesFromTheModel) {
  auto model_with_hull = [] {
    km::SceneBuilder b;
    b.add_material(km::PhysMaterial{});
    km::Collider hull;
    hull.shape = km::Shape::asset(km::ShapeKind::ConvexHull, 0);
    b.add_collider(hull);
    AnySet m;
    m.insert(b.finish().scene);
    m.insert(km::HFieldAssets{});
    return m;
  };
  BroadPhaseBuildInput in;
  in.links.links.push_back(HlLinkInfo{"world", std::nullopt, false, {0}});
  in.links.collider_link = {0};
  AnySet missing = model_with_hull();
  try {
    (void)build_broad_phase(missing, in);
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "missing runtime convex hull index for convex hull shape 0");
  }
  AnySet with = model_with_hull();
  with.insert(km::RuntimeConvexHullIndex{{km::BoxBounds{{0.1f, 0, 0}, {0.3f, 2, 2}}}});
  ASSERT_TRUE(build_broad_phase(with, in).has_value());
  const BroadPhaseShape& shape = with.get<BroadPhaseModel>().collider_shapes[0];
  EXPECT_EQ(shape.local_box, make_aabb(Vec3f(0.1f, 0, 0), Vec3f(0.3f, 2, 2)));
}

TEST(BroadPhaseStages, ContactSwitchesAndExport) {
  TwoSpheres s;
  s.model.insert(kavelune_core::model::Options{});
  AnySet world, ws;
  write_geom_size(s.model, world, 0, {1.8f, 0, 0});
  world.insert(kavelune_core::data::GlobalTransforms{s.transforms});
  kavelune_core::RunContext ctx{s.model, world, ws};
  BroadPhase{}.run(ctx);
  EXPECT_EQ(ws.get<BroadPhasePairs>().pairs.size(), 1u);
  s.model.get_mut<kavelune_core::model::Options>().disable_contacts = true;
  BroadPhase{}.run(ctx);
  EXPECT_TRUE(ws.get<BroadPhasePairs>().pairs.empty());
  EXPECT_EQ(ws.get<BroadPhaseWorkspace>().collider_world_aabbs.size(), 2u);
  s.model.get_mut<BroadPhaseModel>().export_pairs = true;
  BroadPhase{}.run(ctx);
  BroadPhaseReportStage{}.run(ctx);
  EXPECT_EQ(world.get<BroadPhasePairs>().pairs.size(), 1u);
}

TEST(BroadPhaseStages, NeedForwardKinematics) {
  kavelune_core::StageGraph step, forward;
  try {
    add_broad_phase_stages(step, forward);
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "Stage not found: kavelune_core::pipeline::forward::ForwardKinematic");
  }
  kavelune_core::StageGraph step2, forward2;
  step2.add_stage<kavelune_core::pipeline::ForwardKinematic>();
  forward2.add_stage<kavelune_core::pipeline::ForwardKinematic>();
  add_broad_phase_stages(step2, forward2);
  EXPECT_EQ(step2.len(), 3u);
  EXPECT_EQ(forward2.len(), 3u);
}

}  // namespace
}  // namespace kavelune_broadphase
