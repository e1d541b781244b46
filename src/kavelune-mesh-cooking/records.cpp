#include "kavelune-mesh-cooking/records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"

namespace kavelune_mesh_cooking {

namespace {

bool non_finite_bits(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7fffffffu) >= 0x7f800000u;
}

std::size_t mix(std::size_t h, std::uint64_t v) {
  // A multiplicative word mix; the identity of equal keys is all that matters.
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

}  // namespace

const VecArray<Vec3u>& CanonicalMesh::triangle_list() const {
  if (!triangles) throw kavel_utils::Fatal("canonical mesh must have explicit triangles");
  return *triangles;
}

std::string ConvexHullError::message() const {
  switch (kind) {
    case Kind::EmptyVertices:
      return "convex hull must contain at least one vertex";
    case Kind::EmptyTriangles:
      return "convex hull must contain at least one triangle";
    case Kind::NonFiniteVertex:
      return fmt::format("convex hull vertex {} contains non-finite coordinates", vertex);
    case Kind::VertexIndexOutOfRange:
      return fmt::format("convex hull triangle {} references vertex {}, but vertex count is {}",
                         triangle, index, vertex_count);
    case Kind::ZeroSizedBound:
      return "convex hull vertices produce a zero-sized bound";
  }
  return {};
}

std::expected<CookedConvexHull, ConvexHullError> CookedConvexHull::create(
    std::vector<std::array<float, 3>> vertices,
    std::vector<std::array<std::uint32_t, 3>> triangles) {
  using K = ConvexHullError::Kind;
  if (vertices.empty()) return std::unexpected(ConvexHullError{.kind = K::EmptyVertices});
  if (triangles.empty()) return std::unexpected(ConvexHullError{.kind = K::EmptyTriangles});
  const std::uint64_t n = vertices.size();
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (std::uint32_t i : triangles[t]) {
      if (i >= n) {
        return std::unexpected(ConvexHullError{
            .kind = K::VertexIndexOutOfRange, .triangle = t, .index = i, .vertex_count = n});
      }
    }
  }
  constexpr float big = std::numeric_limits<float>::max();
  MeshAabb box{{big, big, big}, {-big, -big, -big}};
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    for (int a = 0; a < 3; ++a) {
      if (non_finite_bits(vertices[v][a])) {
        return std::unexpected(ConvexHullError{.kind = K::NonFiniteVertex, .vertex = v});
      }
      box.min[a] = std::min(box.min[a], vertices[v][a]);
      box.max[a] = std::max(box.max[a], vertices[v][a]);
    }
  }
  if (!(box.max[0] > box.min[0] || box.max[1] > box.min[1] || box.max[2] > box.min[2])) {
    return std::unexpected(ConvexHullError{.kind = K::ZeroSizedBound});
  }
  CookedConvexHull hull;
  hull.vertices = std::move(vertices);
  hull.triangles = std::move(triangles);
  hull.aabb = box;
  return hull;
}

std::pair<std::uint64_t, std::uint64_t> MeshArtifact::hull_range() const {
  switch (kind) {
    case Kind::DecomposedHulls:
      return {first, end};
    case Kind::SingleHull:
    case Kind::AabbFallbackHull:
      return {first, first + 1};
    case Kind::SdfOctree:
      break;
  }
  return {0, 0};
}

bool GeomCookKey::operator==(const GeomCookKey& o) const {
  if (sdf != o.sdf || source != o.source || scale.has_value() != o.scale.has_value()) return false;
  if (!scale) return true;
  return std::memcmp(scale->c.data(), o.scale->c.data(), sizeof(float) * 3) == 0;
}

std::size_t GeomCookKeyHash::operator()(const GeomCookKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.source);
  h = mix(h, k.sdf ? 1 : 0);
  if (k.scale) {
    for (float c : k.scale->c) h = mix(h, std::bit_cast<std::uint32_t>(c));
  } else {
    h = mix(h, 0xabcdefull);
  }
  return h;
}

std::optional<std::optional<Vec3f>> normalize_mesh_scale(const std::optional<Vec3f>& scale) {
  if (!scale) return std::optional<Vec3f>{};
  const Vec3f& s = *scale;
  if (s[0] == 1.0f && s[1] == 1.0f && s[2] == 1.0f) return std::optional<Vec3f>{};
  for (float c : s.c) {
    if (!std::isfinite(c)) return std::nullopt;
  }
  return std::optional<Vec3f>{s};
}

}  // namespace kavelune_mesh_cooking
