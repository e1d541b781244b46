// The Sdf policy and Sdf geoms through mesh cooking: the stored octree is
// SDF cooking's own result for the (scaled) mesh, and its errors come back
// as mesh-cooking errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kavel-log/testing/log_check.h"
#include "kavelune-mesh-cooking/pipeline/builder.h"
#include "kavelune-mesh-cooking/tests/mesh_fixtures.h"

namespace {

using namespace kavelune_mesh_cooking;
namespace bsd = brevant_scene_descriptor;
namespace sdf = kavelune_sdf_cooking;
using Policy = bsd::MeshCollisionCookPolicy;
using V = std::array<float, 3>;

bsd::Geometry sdf_geom(const std::string& mesh, std::optional<bsd::Vec3f> scale) {
  bsd::Geometry g;
  g.shape = bsd::ShapeType::Sdf;
  g.mesh = mesh;
  g.mesh_scale = scale;
  return g;
}

std::expected<CookedMeshSet, MeshCookingError> cook_one(const bsd::MeshData& mesh, Policy policy,
                                                        std::optional<bsd::Vec3f> scale) {
  MeshCookingBuilder b;
  auto id = b.add_submesh(MeshSourceKey::from_memory("m"), "m", "", mesh);
  EXPECT_TRUE(id.has_value());
  EXPECT_TRUE(b.register_source("m", *id, {}, {}, {}, policy));
  bsd::World w;
  w.hierarchy.geoms = {sdf_geom("m", scale)};
  return std::move(b).build(w, bsd::SimulateOption{}, nullptr);
}

// Exact signed distance to the box [lo, hi], in double precision.
double box_distance(const V& lo, const V& hi, const V& p) {
  double outside = 0, inside = -INFINITY;
  for (int i = 0; i < 3; ++i) {
    const double c = 0.5 * (double(lo[i]) + hi[i]), h = 0.5 * (double(hi[i]) - lo[i]);
    const double q = std::fabs(p[i] - c) - h;
    outside += std::pow(std::max(q, 0.0), 2);
    inside = std::max(inside, q);
  }
  return std::sqrt(outside) + std::min(inside, 0.0);
}

TEST(MeshCookingSdf, CubeCooksIntoTheBoxField) {
  struct Case {
    Policy policy;  // the asset's; an Sdf geom cooks an SDF either way
    std::optional<V> scale;
  };
  const Case cases[] = {
      {Policy::Sdf, std::nullopt},
      {Policy::Default, std::nullopt},
      {Policy::ConvexDecomposition, V{2, -1, 0.5f}},  // mirrored and stretched
  };
  const bsd::MeshData cube = mesh_fixtures::box(1, 1, 1, 0.3f, -0.2f, 0.1f);
  for (const Case& c : cases) {
    std::optional<bsd::Vec3f> scale;
    if (c.scale) scale = bsd::Vec3f{*c.scale};
    auto set = cook_one(cube, c.policy, scale);
    ASSERT_TRUE(set.has_value()) << set.error().message();
    ASSERT_EQ(set->artifacts.size(), 1u);
    EXPECT_EQ(set->artifacts[0].kind, MeshArtifact::Kind::SdfOctree);
    ASSERT_EQ(set->sdf_octrees.size(), 1u);
    const CookedSdfOctree& cooked = set->sdf_octrees[0];

    // The scaled cube and its bound widened by a tenth on every side.
    V lo, hi;
    for (int i = 0; i < 3; ++i) {
      const float s = c.scale ? (*c.scale)[i] : 1.0f;
      const float a = (cube.vertices[0][i]) * s, b = (cube.vertices[7][i]) * s;
      lo[i] = std::min(a, b);
      hi[i] = std::max(a, b);
    }
    EXPECT_EQ(cooked.mesh_bound, (phys_geom::Aabb3{lo, hi}));
    const auto root = cooked.octree.root_bound();
    for (int i = 0; i < 3; ++i) {
      const float margin = 0.1f * (hi[i] - lo[i]);
      EXPECT_NEAR(root.min[i], lo[i] - margin, 1e-6);
      EXPECT_NEAR(root.max[i], hi[i] + margin, 1e-6);
    }
    EXPECT_EQ(cooked.octree.max_depth(), sdf::kSdfMaxDepth);
    for (const sdf::SdfLeaf& l : cooked.octree.leaves()) {
      const auto cell = *morton_octree::MortonKey::cell_bounds(root, 6, l.key);
      for (std::size_t k = 0; k < 8; ++k) {
        const V p{(k & 4) ? cell.max[0] : cell.min[0], (k & 2) ? cell.max[1] : cell.min[1],
                  (k & 1) ? cell.max[2] : cell.min[2]};
        ASSERT_NEAR(l.payload[k], box_distance(lo, hi, p), 1e-5) << l.key.debug() << " " << k;
      }
    }

    // Bit for bit what SDF cooking makes of the same triangles directly.
    std::vector<V> vertices;
    for (const auto& v : cube.vertices) vertices.push_back(v.c);
    std::vector<std::array<std::uint32_t, 3>> triangles;
    for (const auto& t : *cube.triangles) triangles.push_back(t.c);
    const sdf::SdfMeshView view{"", vertices,
                                std::span<const std::array<std::uint32_t, 3>>(triangles)};
    const auto direct = sdf::build_sdf_octree(view, c.scale);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->mesh_bound, cooked.mesh_bound);
    EXPECT_EQ(direct->octree.root_bound(), root);
    ASSERT_EQ(direct->octree.leaves().size(), cooked.octree.leaves().size());
    for (std::size_t i = 0; i < direct->octree.leaves().size(); ++i) {
      const sdf::SdfLeaf& a = direct->octree.leaves()[i];
      const sdf::SdfLeaf& b = cooked.octree.leaves()[i];
      ASSERT_EQ(a.key, b.key) << i;
      ASSERT_EQ(std::memcmp(a.payload.data(), b.payload.data(), sizeof a.payload), 0) << i;
    }
  }
}

TEST(MeshCookingSdf, BuildErrorsBecomeCookingErrors) {
  const kavel_log::testing::ExpectLog warned0(kavel_log::Level::Warn,
                                              "kavelune_sdf_cooking::builder", "degenerate");

  struct Case {
    bsd::MeshData mesh;
    std::optional<bsd::Vec3f> scale;
    const char* text;
  };
  const Case cases[] = {
      {mesh_fixtures::grid(4, 4), std::nullopt,
       "failed to cook SDF octree for mesh \"m\": SDF octree mesh bound must have positive size "
       "on every axis"},
      {mesh_fixtures::box(1, 1, 1), bsd::Vec3f{{1, 0, 1}},
       "failed to cook SDF octree for mesh \"m\": SDF octree mesh bound must have positive size "
       "on every axis"},
      // Canonical triangles are usable, but a tiny scale makes every one
      // degenerate.
      {mesh_fixtures::box(1, 1, 1), bsd::Vec3f{{1e-4f, 1e-4f, 1e-4f}},
       "failed to cook SDF octree for mesh \"m\": SDF mesh triangle 0 is degenerate"},
  };
  for (const Case& c : cases) {
    auto set = cook_one(c.mesh, Policy::Sdf, c.scale);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, MeshCookingError::Kind::SdfOctreeCooking);
    EXPECT_EQ(set.error().message(), c.text);
  }
}

}  // namespace
