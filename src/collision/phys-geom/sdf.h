#pragma once
// A collision shape given by a signed distance field: negative inside,
// positive outside. The field is a sparse octree of leaves addressed by Morton
// keys, each holding the field at its eight corners, interpolated trilinearly.
// Immutable after construction; every query is read-only and allocates nothing.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "collision/phys-geom/aabb3.h"
#include "collision/phys-geom/morton.h"
#include "collision/phys-geom/ray.h"

namespace phys_geom {

struct SdfLeaf {
  // Corner index 4 ix + 2 iy + iz (0 = minimum corner, 7 = maximum corner).
  std::array<float, 8> corners{};
  std::uint64_t key = 0;  // Morton key at the leaf's own level
  std::uint8_t level = 0;
};

// Failure to create a field: a non-finite corner value, or a Morton octree check.
struct SdfFieldError {
  bool non_finite = false;
  std::optional<MortonOctreeError> morton;  // set when non_finite is false
  std::string message() const;
};

enum class SdfQueryError : std::uint8_t { Outside, InvalidCell, NoGradient };
std::string_view to_string(SdfQueryError e);

struct SdfRayHit {
  bool hit = false;
  float toi = 0;
  Vec3f normal{};
};

// Result of a sample: a value, a miss, or an invalid cell.
struct SdfSample {
  enum Kind : std::uint8_t { Value, Miss, InvalidCell } kind = Miss;
  float value = 0;
};

struct SdfDistance {
  float distance = 0;
  Vec3f gradient{};  // not normalised
};

struct SdfShape {
  std::vector<SdfLeaf> leaves;  // sorted by range start
  Aabb3 root_bound;             // the field's domain and the shape's local box
  std::uint8_t depth = 0;       // at most 21
  Aabb3 shape_box;              // the shape's own extent inside the root bound
  float volume = 0;

  // Validates the leaves as the field's creation does (root bound, depths,
  // keys, contiguous ranges covering 8^depth, finite corners).
  static std::expected<SdfShape, SdfFieldError> create(std::vector<SdfLeaf> leaves,
                                                       const Aabb3& root_bound, std::uint8_t depth,
                                                       const Aabb3& shape_box);
  // Takes validated leaves and computes the volume.
  static SdfShape from_octree(std::vector<SdfLeaf> leaves, const Aabb3& root_bound,
                              std::uint8_t depth, const Aabb3& shape_box);

  SdfSample sample(const Vec3f& p) const;
  float signed_distance(const Vec3f& p) const;
  std::uint8_t classify_point(const Vec3f& p, float tolerance) const;
  std::expected<SdfDistance, SdfQueryError> distance_and_gradient(const Vec3f& p) const;
  SdfRayHit raycast(const Ray& ray, float max_toi, bool exclude_inside) const;
  std::array<float, 2> bounding_radius() const;

 private:
  const SdfLeaf* find_leaf(const Vec3f& p) const;
};

}  // namespace phys_geom
