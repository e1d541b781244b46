#pragma once
// Runtime form of a convex hull collider: vertices and face planes in blocks
// of four so that support queries and plane tests run four at a time.
//
// Vertex i is lane i % 4 of block i / 4; the last block repeats the last
// vertex. Plane i belongs to face i; the last plane block is filled with zero
// planes of offset -FLT_MAX. Faces list (block, lane) vertex references
// counter-clockwise seen from outside. Read-only after construction, so one
// hull serves every world and thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "collision/phys-geom/aabb3.h"
#include "collision/phys-geom/lanes.h"
#include "collision/phys-geom/narrow_shape.h"
#include "collision/phys-geom/ray.h"

namespace phys_geom {

class ShapeContainer;

struct VertexBlock {
  alignas(16) float x[4];
  alignas(16) float y[4];
  alignas(16) float z[4];
};
static_assert(sizeof(VertexBlock) == 48);

struct PlaneBlock {
  alignas(16) float cx[4];
  alignas(16) float cy[4];
  alignas(16) float cz[4];
  alignas(16) float nx[4];
  alignas(16) float ny[4];
  alignas(16) float nz[4];
  alignas(16) float offset[4];
};
static_assert(sizeof(PlaneBlock) == 112);

struct HullPlane {
  Vec3f centroid{};
  Vec3f normal{};    // unit, outward
  float offset = 0;  // normal . centroid
};

struct FaceVertexRef {
  std::uint16_t block = 0;
  std::uint16_t lane = 0;
};

// Result of a hull raycast: hit is 0 or 1.
struct HullRayHit {
  std::uint32_t hit = 0;
  float toi = 0;
  Vec3f normal{};
};

struct SupportLanes {
  Vec3Wide points;
  std::array<std::uint32_t, 4> indices{};
};

inline constexpr float kFillerOffset = -3.4028235e38f;

struct ConvexHullWide {
  std::vector<VertexBlock> vertices;
  std::vector<PlaneBlock> bounding_planes;
  std::vector<FaceVertexRef> face_vertices;
  std::vector<std::uint32_t> face_offsets;
  // When present, stored coordinates are relative to it.
  std::optional<Vec3f> origin_offset;
  Vec3f centroid{};  // of the solid, or of the vertices for a flat hull
  float volume = 0;  // absolute
  float area = 0;
  std::uint8_t flat = 0;  // 2 when the hull has no volume

  // Faces from index triples, re-oriented outward about the vertex mean.
  // Nothing for <= 3 vertices, fewer than 12 indices or not a multiple of 3,
  // an index out of range, no usable triangle, or more vertices than the
  // 16-bit block references can address.
  static std::optional<ConvexHullWide> from_hull(std::span<const Vec3f> vertices,
                                                 std::span<const std::uint32_t> indices);
  static void pack_vertices(std::vector<VertexBlock>& blocks, std::span<const Vec3f> vertices);
  static void pack_planes(std::vector<PlaneBlock>& blocks, std::span<const HullPlane> planes);

  // Support points of four hulls (stored frame, no origin offset) for the
  // lanes whose inactive value is exactly 0 and whose id is not none; other
  // lanes are zero and never touch the container.
  static SupportLanes support_point_local(const std::array<ShapeId, 4>& ids, const Vec3Wide& d,
                                          const ShapeContainer* container, F32x4 inactive);

  std::size_t vertex_count_padded() const { return vertices.size() * 4; }
  std::size_t face_count() const { return face_offsets.size(); }
  Vec3f vertex(std::uint32_t index) const;
  HullPlane plane(std::uint32_t index) const;
  std::span<const FaceVertexRef> face(std::size_t f) const;

  // Highest vertex along d; the first of equal candidates in block order, then
  // the lowest lane position.
  std::pair<std::uint32_t, Vec3f> support_vertex(const Vec3f& d) const;
  // Reference face for direction n near point w, tolerance a.
  std::pair<std::uint32_t, Vec3f> best_bounding_plane(const Vec3f& n, const Vec3f& w,
                                                      float a) const;
  bool point_in_face(const Vec3f& p, std::size_t face) const;
  // Plane clipping in the stored frame. A NaN direction or a hull the ray
  // cannot enter gives no hit.
  HullRayHit raycast(const Ray& ray, float max_toi, bool exclude_inside) const;
  // 0 outside, 1 inside, 2 on the surface (within tolerance of a face).
  std::uint8_t classify_point(const Vec3f& p, float tolerance) const;
  Aabb3 local_aabb() const;

  // Faces as triangle fans (w0, wk, w(k-1)), for drawing.
  class TriangleIterator {
   public:
    explicit TriangleIterator(const ConvexHullWide& hull) : hull_(hull) {}
    std::optional<std::array<Vec3f, 3>> next();

   private:
    const ConvexHullWide& hull_;
    std::size_t face_ = 0;
    std::size_t k_ = 2;
  };
  TriangleIterator triangles() const { return TriangleIterator(*this); }
};

}  // namespace phys_geom
