// Closest-hit raycasts over compiled scenes: walls at known distances,
// agreement with casting every collider alone under each broad-phase
// search, inside hits, exclusions and the missing-workspace error.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "kavelune-broadphase/model.h"
#include "kavelune-collision/low_shapes.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/geom_sizes.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-raycast/raycast.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_raycast {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kb = kavelune_broadphase;
using namespace kavelune_hl::testing;

bsd::Geometry wall(bsd::Vec3f half, bsd::Vec3f at) {
  bsd::Geometry g = box_geom(half, at);
  g.collision_mask = bsd::CollisionMask::collide_with_all();
  return g;
}

// Compiles `w`, keeps the broad-phase workspace in each world, and steps a
// new world once so that the workspace is filled.
struct Stepped {
  kavelune_core::AnySet model;
  kavelune_core::AnySet world;
};
Stepped stepped(const bsd::World& w, std::string_view search = "Bvh") {
  Stepped s{kavelune::testing::make_contact_model(w, {}), {}};
  auto& bpm = s.model.get_mut<kb::BroadPhaseModel>();
  bpm.export_workspace = true;
  s.model.get_mut<kb::BroadPhaseAlgorithm>().search = kb::make_search_by_name(
      search, bpm.topology,
      std::vector<std::optional<kb::IgnoreCollisionGroup>>(bpm.topology.colliders.size()),
      bpm.collision_ignores);
  s.world = km::new_world_data(s.model);
  kavelune::step_world(s.model, s.world);
  return s;
}

// A room of four walls, inner half extents 3 along x and 2 along y.
bsd::World room() {
  bsd::World w;
  w.hierarchy.geoms = {wall(v3(0.1f, 5, 1), v3(3.1f, 0, 0)), wall(v3(0.1f, 5, 1), v3(-3.1f, 0, 0)),
                       wall(v3(5, 0.1f, 1), v3(0, 2.1f, 0)), wall(v3(5, 0.1f, 1), v3(0, -2.1f, 0))};
  return w;
}

TEST(Raycast, RingInARoomHitsTheWalls) {
  const Stepped s = stepped(room());
  for (int i = 0; i < 360; ++i) {
    const float phi = float(i) * std::numbers::pi_v<float> / 180;
    RayQuery q{Vec3f::Zero(), Vec3f(std::cos(phi), std::sin(phi), 0), 100, false};
    const auto hit = immediate_raycast(s.model, s.world, q);
    ASSERT_TRUE(hit.has_value());
    ASSERT_TRUE(hit->has_value()) << "azimuth " << i;
    const float want = std::min(2 / std::abs(std::sin(phi)), 3 / std::abs(std::cos(phi)));
    EXPECT_NEAR((*hit)->distance, want, 1e-4f * want) << "azimuth " << i;
    // The normal faces back into the room.
    EXPECT_LT((*hit)->normal.dot(q.direction), 0);
  }
  // A wall 3 m ahead, and a miss upward.
  const auto ahead =
      immediate_raycast(s.model, s.world, {Vec3f::Zero(), Vec3f::UnitX(), 10, false});
  EXPECT_NEAR((*ahead)->distance, 3, 1e-5f);
  EXPECT_FALSE(
      immediate_raycast(s.model, s.world, {Vec3f::Zero(), Vec3f::UnitZ(), 10, false})->has_value());
}

TEST(Raycast, InsideHitsAndExclusions) {
  bsd::World w = room();
  w.hierarchy.geoms.push_back(wall(v3(0.5f, 0.5f, 0.5f), v3(0, 0, 0)));  // collider 4
  const Stepped s = stepped(w);
  const auto& ws = s.world.get<kb::BroadPhaseWorkspace>();
  const RaycastContext ctx{s.model, s.world, ws};
  const RayQuery inside{Vec3f::Zero(), Vec3f::UnitX(), 10, true};
  const auto h = raycast_closest(ctx, inside);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->collider_index, 4u);
  EXPECT_EQ(h->distance, 0);
  EXPECT_TRUE(h->normal.isApprox(-Vec3f::UnitX()));
  RayQuery through = inside;
  through.enable_inside_hit = false;
  const auto next = raycast_closest(ctx, through);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->collider_index, 0u);
  EXPECT_NEAR(next->distance, 3, 1e-5f);
  // Excluding the first wall reaches nothing further along +x.
  const Index excluded[] = {0, 4};
  EXPECT_FALSE(raycast_closest_excluding(ctx, inside, excluded));
}

TEST(Raycast, AWorldWithItsOwnSizesCastsAgainstThem) {
  // A ball of radius 0.5 at x = 3; one world makes it radius 1.
  bsd::World w;
  bsd::Geometry ball = sphere_geom(0.5f, v3(3, 0, 0));
  ball.collision_mask = bsd::CollisionMask::collide_with_all();
  w.hierarchy.geoms.push_back(ball);
  Stepped s{kavelune::testing::make_contact_model(w, {}), {}};
  s.model.get_mut<kb::BroadPhaseModel>().export_workspace = true;
  // The model's sizes, which a world's own sizes start from.
  s.model.insert(km::GeomSizes{{{0.5f, 0, 0}}, 0});
  s.world = km::new_world_data(s.model);
  kavelune::step_world(s.model, s.world);
  kavelune_core::AnySet grown = km::new_world_data(s.model);
  km::write_geom_size(s.model, grown, 0, {1, 0, 0});
  kavelune::step_world(s.model, grown);
  const RayQuery q{Vec3f::Zero(), Vec3f::UnitX(), 10, false};
  const auto plain = immediate_raycast(s.model, s.world, q);
  const auto big = immediate_raycast(s.model, grown, q);
  ASSERT_TRUE(plain && *plain && big && *big);
  EXPECT_NEAR((*plain)->distance, 2.5f, 1e-5f);
  EXPECT_NEAR((*big)->distance, 2.0f, 1e-5f);
  // Along y the grown ball is met at 0.8 m off its axis, the plain one missed.
  const RayQuery off{Vec3f(0, 0.8f, 0), Vec3f::UnitX(), 10, false};
  EXPECT_FALSE(immediate_raycast(s.model, s.world, off)->has_value());
  const auto grazed = immediate_raycast(s.model, grown, off);
  ASSERT_TRUE(grazed && *grazed);
  EXPECT_NEAR((*grazed)->distance, 3 - 0.6f, 1e-5f);
}

TEST(Raycast, NoWorkspaceIsAnError) {
  auto m = kavelune::testing::make_contact_model(room(), {});
  auto w = km::new_world_data(m);
  kavelune::step_world(m, w);
  const auto r = immediate_raycast(m, w, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "immediate raycast requires BroadPhaseModel::report_flags.workspace = true and a "
            "completed BroadPhase stage");
}

// The nearest of every collider cast alone.
std::optional<RaycastHit> each_alone(const Stepped& s, const RayQuery& q) {
  const auto& scene = s.model.get<km::LowPhyScene>();
  const auto& t = s.world.get<kavelune_core::data::GlobalTransforms>();
  std::optional<RaycastHit> best;
  for (Index i = 0; i < scene.colliders.size(); ++i) {
    const km::Collider& c = scene.colliders[i];
    const auto& o = t.items.at(c.owner);
    const Quatf owner(Eigen::Matrix3f(o.E.transpose().cast<float>()));
    const Quatf local(c.rotation[3], c.rotation[0], c.rotation[1], c.rotation[2]);
    const Vec3f at =
        o.r.cast<float>() +
        o.E.transpose().cast<float>() * Vec3f(c.translation[0], c.translation[1], c.translation[2]);
    const auto h =
        raycast_shape(c.shape, s.model.try_get<kavelune_collision::ComplexLowCollisionShapes>(),
                      owner.normalized() * local, at, scene.shape_axis, q);
    if (h && (!best || h->first < best->distance)) best = RaycastHit{i, h->first, h->second};
  }
  return best;
}

TEST(Raycast, EverySearchAgreesWithCastingEachColliderAlone) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-4, 4), r(0.05f, 0.5f);
  bsd::World w;
  w.hierarchy.geoms.push_back(plane_geom());
  for (int i = 0; i < 40; ++i) {
    bsd::Geometry g;
    switch (i % 3) {
      case 0:
        g = sphere_geom(r(rng), v3(u(rng), u(rng), u(rng) + 4));
        break;
      case 1:
        g = box_geom(v3(r(rng), r(rng), r(rng)), v3(u(rng), u(rng), u(rng) + 4));
        break;
      default:
        g = capsule_geom(r(rng), r(rng), v3(u(rng), u(rng), u(rng) + 4));
        break;
    }
    g.orientation = {{0.3f, -0.2f, 0.1f, 0.927f}};
    g.collision_mask = bsd::CollisionMask::collide_with_all();
    w.hierarchy.geoms.push_back(g);
  }
  for (const char* search : {"Bvh", "Grid", "BruteForce"}) {
    const Stepped s = stepped(w, search);
    const auto& ws = s.world.get<kb::BroadPhaseWorkspace>();
    RayBoxTree tree;
    tree.build(ws.collider_world_aabbs);
    // The broad pass over every box, and over the tree of the boxes.
    const RaycastContext linear{s.model, s.world, ws}, treed{s.model, s.world, ws, &tree};
    int hits = 0;
    for (int k = 0; k < 300; ++k) {
      const Vec3f o(u(rng), u(rng), u(rng) + 4);
      const Vec3f d = Vec3f(u(rng), u(rng), u(rng)).normalized();
      const RayQuery q{o, d, 20, k % 2 == 0};
      const auto want = each_alone(s, q);
      for (const RaycastContext* ctx : {&linear, &treed}) {
        const auto got = raycast_closest(*ctx, q);
        ASSERT_EQ(got.has_value(), want.has_value()) << search << " ray " << k;
        if (!got) continue;
        hits += ctx == &linear;
        EXPECT_EQ(got->collider_index, want->collider_index) << search << " ray " << k;
        EXPECT_EQ(got->distance, want->distance) << search << " ray " << k;
      }
    }
    EXPECT_GT(hits, 100) << search;
  }
}

}  // namespace
}  // namespace kavelune_raycast
