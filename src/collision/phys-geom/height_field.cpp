#include "collision/phys-geom/height_field.h"

#include <cmath>
#include <limits>

#include "kavel-utils/enum_names.h"
#include "kavel-utils/fatal.h"

namespace phys_geom {

std::string_view to_string(HeightFieldError e) {
  static constexpr auto kNames = std::to_array<kavel_utils::EnumName<HeightFieldError>>({
      {HeightFieldError::InvalidResolution, "InvalidResolution"},
      {HeightFieldError::InvalidHeightsLength, "InvalidHeightsLength"},
      {HeightFieldError::InvalidCellSize, "InvalidCellSize"},
  });
  return kavel_utils::enum_name(kNames, e, "?");
}

std::expected<HeightField, HeightFieldError> HeightField::from_samples(
    std::uint64_t rows, std::uint64_t cols, float spacing_x, float spacing_z,
    std::span<const float> heights) {
  // A NaN spacing is as unusable as a zero one.
  if (!(spacing_x > 0) || !(spacing_z > 0))
    return std::unexpected(HeightFieldError::InvalidCellSize);
  if (rows < 2 || cols < 2) return std::unexpected(HeightFieldError::InvalidResolution);
  if (rows > std::numeric_limits<std::uint64_t>::max() / cols || heights.size() != rows * cols) {
    return std::unexpected(HeightFieldError::InvalidHeightsLength);
  }
  HeightField hf;
  hf.min_height_ = 3.4028235e38f;
  hf.max_height_ = -3.4028235e38f;
  for (float h : heights) {
    hf.min_height_ = std::fmin(hf.min_height_, h);
    hf.max_height_ = std::fmax(hf.max_height_, h);
  }
  hf.cell_bounds_.reserve((rows - 1) * (cols - 1));
  for (std::uint64_t r = 0; r + 1 < rows; ++r) {
    for (std::uint64_t c = 0; c + 1 < cols; ++c) {
      const float h[4] = {heights[r * cols + c], heights[r * cols + c + 1],
                          heights[(r + 1) * cols + c], heights[(r + 1) * cols + c + 1]};
      float lo = h[0], hi = h[0];
      for (int i = 1; i < 4; ++i) {
        lo = std::fmin(lo, h[i]);
        hi = std::fmax(hi, h[i]);
      }
      hf.cell_bounds_.emplace_back(lo, hi);
    }
  }
  hf.heights_.assign(heights.begin(), heights.end());
  hf.rows_ = rows;
  hf.cols_ = cols;
  hf.spacing_x_ = spacing_x;
  hf.spacing_z_ = spacing_z;
  hf.half_extents_ = {spacing_x * static_cast<float>(cols - 1) / 2.0f, 0.0f,
                      spacing_z * static_cast<float>(rows - 1) / 2.0f};
  return hf;
}

float HeightField::height(std::uint64_t row, std::uint64_t col) const {
  const std::uint64_t i = row * cols_ + col;
  kavel_utils::check_index(i, heights_.size(), "height field sample");
  return heights_[i];
}

std::pair<float, float> HeightField::cell_bound(std::uint64_t col, std::uint64_t row) const {
  const std::uint64_t i = row * (cols_ - 1) + col;
  kavel_utils::check_index(i, cell_bounds_.size(), "height field cell");
  return cell_bounds_[i];
}

Vec3f HeightField::sample_point(std::uint64_t row, std::uint64_t col) const {
  return {static_cast<float>(col) * spacing_x_ - half_extents_[0], height(row, col),
          static_cast<float>(row) * spacing_z_ - half_extents_[2]};
}

std::optional<std::pair<HeightField::Triangle, HeightField::Triangle>> HeightField::cell_triangles(
    std::uint64_t col, std::uint64_t row) const {
  if (col >= cols_ - 1 || row >= rows_ - 1) return std::nullopt;
  const Vec3f v00 = sample_point(row, col), v01 = sample_point(row, col + 1),
              v10 = sample_point(row + 1, col), v11 = sample_point(row + 1, col + 1);
  return std::pair<Triangle, Triangle>{{v00, v01, v10}, {v10, v01, v11}};
}

Aabb3 HeightField::local_aabb() const {
  const float hx = static_cast<float>(cols_ - 1) * spacing_x_ * 0.5f;
  const float hz = static_cast<float>(rows_ - 1) * spacing_z_ * 0.5f;
  return {{-hx, min_height_, -hz}, {hx, max_height_, hz}};
}

std::array<float, 2> HeightField::bounding_radii() const {
  const float l = static_cast<float>(cols_ - 1) * spacing_x_;
  const float a = std::fmax(l * 1.4142135f * 0.5f, max_height_);
  return {a, a - std::fmin(l, max_height_)};
}

namespace {

constexpr float kEps = 1e-6f;
constexpr float kOnePlusEps = 1.000001f;

Vec3f sub(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot3(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3f cross3(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Saturating float-to-unsigned conversion: negative and NaN give 0.
std::uint64_t to_index(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1.8446744e19f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Moller-Trumbore with the terrain's tolerances; the hit t, or nothing.
std::optional<HeightFieldHit> ray_triangle(const Vec3f& o, const Vec3f& d,
                                           const HeightField::Triangle& tri, float bound,
                                           bool exclude_inside) {
  const Vec3f e1 = sub(tri[1], tri[0]), e2 = sub(tri[2], tri[0]);
  const Vec3f p = cross3(d, e2);
  const float det = dot3(e1, p);
  if (!(std::fabs(det) > kEps)) return std::nullopt;
  const float inv = 1.0f / det;
  const Vec3f s = sub(o, tri[0]);
  const float u = dot3(s, p) * inv;
  if (!(u >= -kEps && u <= kOnePlusEps)) return std::nullopt;
  const Vec3f q = cross3(s, e1);
  const float v = dot3(d, q) * inv;
  if (!(v >= -kEps && u + v <= kOnePlusEps)) return std::nullopt;
  float t = dot3(e2, q) * inv;
  if (!(t >= -kEps && t <= bound + kEps)) return std::nullopt;
  if (exclude_inside && !(t > kEps)) return std::nullopt;
  Vec3f n = cross3(e1, e2);
  const float len = std::sqrt(dot3(n, n));
  n = {n[0] / len, n[1] / len, n[2] / len};
  if (dot3(n, d) > 0) n = {-n[0], -n[1], -n[2]};
  if (t <= kEps) t = 0;
  return HeightFieldHit{t, n};
}

}  // namespace

std::optional<HeightFieldHit> HeightField::raycast(const Ray& ray, float max_toi,
                                                   bool exclude_inside) const {
  const Vec3f& o = ray.origin;
  const Vec3f& d = ray.direction;
  const Vec3f& h = half_extents_;
  const Aabb3 box = local_aabb();
  float t_enter = 0, t_exit = max_toi;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) > kEps) {
      const float inv = 1.0f / d[i];
      const float t1 = (box.min[i] - o[i]) * inv, t2 = (box.max[i] - o[i]) * inv;
      t_enter = std::fmax(t_enter, std::fmin(t1, t2));
      t_exit = std::fmin(t_exit, std::fmax(t1, t2));
      if (t_enter > t_exit) return std::nullopt;
    } else if (o[i] < box.min[i] || o[i] > box.max[i]) {
      return std::nullopt;
    }
  }
  t_enter = std::fmax(t_enter, 0.0f);
  if (t_enter > t_exit) return std::nullopt;

  std::int64_t col = static_cast<std::int64_t>(std::min<std::uint64_t>(
      to_index(std::floor(std::fmax(o[0] + t_enter * d[0] + h[0], 0.0f) / spacing_x_)), cols_ - 2));
  std::int64_t row = static_cast<std::int64_t>(std::min<std::uint64_t>(
      to_index(std::floor(std::fmax(o[2] + t_enter * d[2] + h[2], 0.0f) / spacing_z_)), rows_ - 2));

  const float inf = std::numeric_limits<float>::infinity();
  auto stepping = [&](float dir, std::int64_t cell, float spacing, float half, float orig,
                      int* step, float* t_max, float* t_delta) {
    if (std::fabs(dir) > kEps && dir > 0) {
      *step = 1;
      *t_max = (static_cast<float>(cell + 1) * spacing - half - orig) / dir;
      *t_delta = spacing / dir;
    } else if (std::fabs(dir) > kEps) {
      *step = -1;
      *t_max = (static_cast<float>(cell) * spacing - half - orig) / dir;
      *t_delta = -spacing / dir;
    } else {
      *step = 0;
      *t_max = inf;
      *t_delta = inf;
    }
  };
  int step_x, step_z;
  float t_max_x, t_delta_x, t_max_z, t_delta_z;
  stepping(d[0], col, spacing_x_, h[0], o[0], &step_x, &t_max_x, &t_delta_x);
  stepping(d[2], row, spacing_z_, h[2], o[2], &step_z, &t_max_z, &t_delta_z);

  float t_cur = t_enter;
  std::optional<HeightFieldHit> best;
  const auto ucols = static_cast<std::int64_t>(cols_), urows = static_cast<std::int64_t>(rows_);
  while (true) {
    float t_next = std::fmin(t_max_x, t_max_z);
    if (std::isnan(t_next)) t_next = t_max_x;
    const auto [lo_h, hi_h] =
        cell_bound(static_cast<std::uint64_t>(col), static_cast<std::uint64_t>(row));
    bool examine;
    if (std::fabs(d[1]) <= kEps) {
      examine = lo_h <= o[1] + kEps && hi_h >= o[1] - kEps;
    } else {
      const float ty1 = (lo_h - o[1]) / d[1], ty2 = (hi_h - o[1]) / d[1];
      const float lo = std::fmax(std::fmin(ty1, ty2), t_cur);
      const float hi = std::fmin(std::fmax(ty1, ty2), std::fmin(t_next, t_exit));
      examine = lo <= hi + kEps;
    }
    if (examine) {
      const auto tris =
          cell_triangles(static_cast<std::uint64_t>(col), static_cast<std::uint64_t>(row));
      for (const Triangle* tri : {&tris->first, &tris->second}) {
        const float bound = best ? best->t : t_exit;
        const auto hit = ray_triangle(o, d, *tri, bound, exclude_inside);
        if (hit && (!best || hit->t < best->t)) best = hit;
      }
    }
    const bool next_unusable = std::isinf(t_next) || std::isnan(t_next);
    if (!best && next_unusable) return std::nullopt;
    if (best && (next_unusable || t_next >= best->t + kEps)) return best;

    if (std::fabs(t_max_x - t_max_z) <= kEps) {
      col += step_x;
      row += step_z;
      t_max_x += t_delta_x;
      t_max_z += t_delta_z;
    } else if (t_max_z <= t_max_x) {
      row += step_z;
      t_max_z += t_delta_z;
    } else {
      col += step_x;
      t_max_x += t_delta_x;
    }
    if (col < 0 || row < 0) return best;
    if (t_next > t_exit || col >= ucols - 1 || row >= urows - 1) return best;
    t_cur = t_next;
  }
}

}  // namespace phys_geom
