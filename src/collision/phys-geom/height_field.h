#pragma once
// A terrain: a regular grid of heights in the local x-z plane, centred on the
// origin, heights along +y. Cell (col, row) is split along the V01-V10
// diagonal into the triangles (V00, V01, V10) and (V10, V01, V11); everything
// below the surface counts as inside. Immutable after construction, so any
// number of threads may query it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "collision/phys-geom/aabb3.h"
#include "collision/phys-geom/ray.h"

namespace phys_geom {

enum class HeightFieldError : std::uint8_t {
  InvalidResolution,
  InvalidHeightsLength,
  InvalidCellSize,
};
// The text form is the variant name.
std::string_view to_string(HeightFieldError e);

struct HeightFieldHit {
  float t = 0;
  Vec3f normal{};  // unit, facing against the ray
};

class HeightField {
 public:
  using Triangle = std::array<Vec3f, 3>;

  // Checks, first failure decides: spacing, then resolution, then sample count.
  static std::expected<HeightField, HeightFieldError> from_samples(std::uint64_t rows,
                                                                   std::uint64_t cols,
                                                                   float spacing_x, float spacing_z,
                                                                   std::span<const float> heights);

  std::optional<std::pair<Triangle, Triangle>> cell_triangles(std::uint64_t col,
                                                              std::uint64_t row) const;
  Aabb3 local_aabb() const;
  // max_toi bounds t; exclude_inside rejects hits at the ray's start (t <= 1e-6).
  std::optional<HeightFieldHit> raycast(const Ray& ray, float max_toi, bool exclude_inside) const;
  // (a, a - min(L, max height)), a = max(L sqrt2 / 2, max height), L the x span.
  std::array<float, 2> bounding_radii() const;

  Vec3f sample_point(std::uint64_t row, std::uint64_t col) const;
  float height(std::uint64_t row, std::uint64_t col) const;
  std::pair<float, float> cell_bound(std::uint64_t col, std::uint64_t row) const;

  std::span<const float> heights() const { return heights_; }
  std::uint64_t cols() const { return cols_; }
  std::uint64_t rows() const { return rows_; }
  float spacing_x() const { return spacing_x_; }
  float spacing_z() const { return spacing_z_; }
  float max_height() const { return max_height_; }
  float min_height() const { return min_height_; }
  const Vec3f& half_extents() const { return half_extents_; }

 private:
  std::vector<float> heights_;                        // row-major, rows x cols
  std::vector<std::pair<float, float>> cell_bounds_;  // (rows-1) x (cols-1)
  std::uint64_t cols_ = 0;
  std::uint64_t rows_ = 0;
  float spacing_x_ = 0;
  float spacing_z_ = 0;
  float max_height_ = 0;
  float min_height_ = 0;
  Vec3f half_extents_{};
};

}  // namespace phys_geom
