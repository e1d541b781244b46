#include "collision/phys-geom/sdf.h"
#include "kavel-utils/enum_names.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "morton-octree/leaf_list.h"

namespace phys_geom {

namespace {

constexpr float kSurface = 1e-4f;
constexpr float kGradMin = 1.1920929e-7f;     // 2^-23
constexpr float kNormalMin = 1.4210855e-14f;  // 2^-46

morton_octree::MortonKey key_of(const SdfLeaf& l) {
  return {l.key, l.level};
}

float corner(const SdfLeaf& l, int ix, int iy, int iz) {
  return l.corners[static_cast<std::size_t>(4 * ix + 2 * iy + iz)];
}

Vec3f along(const Ray& r, float t) {
  return {r.origin[0] + r.direction[0] * t, r.origin[1] + r.direction[1] * t,
          r.origin[2] + r.direction[2] * t};
}

}  // namespace

std::string SdfFieldError::message() const {
  return non_finite || !morton ? std::string("SDF leaf contains non-finite corner value")
                               : morton->message();
}

std::string_view to_string(SdfQueryError e) {
  static constexpr auto kNames = std::to_array<kavel_utils::EnumName<SdfQueryError>>({
      {SdfQueryError::Outside, "Outside"},
      {SdfQueryError::InvalidCell, "InvalidCell"},
      {SdfQueryError::NoGradient, "NoGradient"},
  });
  return kavel_utils::enum_name(kNames, e, "?");
}

std::expected<SdfShape, SdfFieldError> SdfShape::create(std::vector<SdfLeaf> leaves,
                                                        const Aabb3& root, std::uint8_t depth,
                                                        const Aabb3& shape_box) {
  // An infinite extent passes the octree's own check but gives no cell.
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(root.max[i] - root.min[i])) {
      return std::unexpected(SdfFieldError{false, MortonOctreeError::degenerate_root_bound()});
    }
  }
  if (auto ok = morton_octree::sort_and_check_leaves(to_morton_box(root), depth, leaves, key_of);
      !ok) {
    return std::unexpected(SdfFieldError{false, ok.error()});
  }
  for (const SdfLeaf& l : leaves) {
    for (float c : l.corners) {
      if (!std::isfinite(c)) return std::unexpected(SdfFieldError{true, std::nullopt});
    }
  }
  return from_octree(std::move(leaves), root, depth, shape_box);
}

SdfShape SdfShape::from_octree(std::vector<SdfLeaf> leaves, const Aabb3& root, std::uint8_t depth,
                               const Aabb3& shape_box) {
  SdfShape s;
  s.leaves = std::move(leaves);
  s.root_bound = root;
  s.depth = depth;
  s.shape_box = shape_box;
  const float v =
      (root.max[0] - root.min[0]) * (root.max[1] - root.min[1]) * (root.max[2] - root.min[2]);
  s.volume = v > 0 ? v : 0.0f;
  return s;
}

const SdfLeaf* SdfShape::find_leaf(const Vec3f& p) const {
  const auto key = morton_key_from_point(root_bound, depth, p);
  if (!key) return nullptr;
  const auto i =
      morton_octree::leaf_index_for_code(std::span<const SdfLeaf>(leaves), depth, *key, key_of);
  return i ? &leaves[*i] : nullptr;
}

namespace {

struct CellFrame {
  Aabb3 box;
  Vec3f side;
  float u, v, w;
};

// The leaf's cell and the point's cell coordinates; nothing for a bad cell.
std::optional<CellFrame> cell_frame(const SdfShape& s, const SdfLeaf& leaf, const Vec3f& p) {
  const auto box = morton_cell_bounds(s.root_bound, s.depth, leaf.key, leaf.level);
  if (!box) return std::nullopt;
  CellFrame f{*box, {}, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    f.side[i] = box->max[i] - box->min[i];
    if (!(f.side[i] > 0) || !std::isfinite(f.side[i])) return std::nullopt;
  }
  f.u = (p[0] - box->min[0]) / f.side[0];
  f.v = (p[1] - box->min[1]) / f.side[1];
  f.w = (p[2] - box->min[2]) / f.side[2];
  return f;
}

float trilinear(const SdfLeaf& l, float u, float v, float w) {
  float b[2];
  for (int k = 0; k < 2; ++k) {
    float a[2];
    for (int j = 0; j < 2; ++j) {
      const float c0 = corner(l, 0, j, k), c1 = corner(l, 1, j, k);
      a[j] = c0 + (c1 - c0) * u;
    }
    b[k] = a[0] + (a[1] - a[0]) * v;
  }
  return b[0] + (b[1] - b[0]) * w;
}

}  // namespace

SdfSample SdfShape::sample(const Vec3f& p) const {
  const SdfLeaf* leaf = find_leaf(p);
  if (leaf == nullptr) return {SdfSample::Miss, 0};
  const auto f = cell_frame(*this, *leaf, p);
  if (!f) return {SdfSample::InvalidCell, 0};
  return {SdfSample::Value, trilinear(*leaf, f->u, f->v, f->w)};
}

float SdfShape::signed_distance(const Vec3f& p) const {
  const SdfSample s = sample(p);
  if (s.kind == SdfSample::Value) return s.value;
  if (s.kind == SdfSample::InvalidCell) return 0.0f;
  float sq = 0;
  for (int i = 0; i < 3; ++i) {
    const float d = std::fmax(std::fmax(root_bound.min[i] - p[i], p[i] - root_bound.max[i]), 0.0f);
    sq += d * d;
  }
  return std::sqrt(sq);
}

std::uint8_t SdfShape::classify_point(const Vec3f& p, float tolerance) const {
  const float d = signed_distance(p);
  if (std::fabs(d) <= tolerance) return 2;
  return d < 0 ? 1 : 0;
}

std::expected<SdfDistance, SdfQueryError> SdfShape::distance_and_gradient(const Vec3f& p) const {
  const SdfLeaf* leaf = find_leaf(p);
  if (leaf == nullptr) return std::unexpected(SdfQueryError::Outside);
  const auto f = cell_frame(*this, *leaf, p);
  if (!f) return std::unexpected(SdfQueryError::InvalidCell);
  const float dist = trilinear(*leaf, f->u, f->v, f->w);
  const float u = f->u, v = f->v, w = f->w;
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  auto dxc = [&](int j, int k) { return corner(*leaf, 1, j, k) - corner(*leaf, 0, j, k); };
  auto dyc = [&](int i, int k) { return corner(*leaf, i, 1, k) - corner(*leaf, i, 0, k); };
  auto dzc = [&](int i, int j) { return corner(*leaf, i, j, 1) - corner(*leaf, i, j, 0); };
  Vec3f g{lerp(lerp(dxc(0, 0), dxc(1, 0), v), lerp(dxc(0, 1), dxc(1, 1), v), w) / f->side[0],
          lerp(lerp(dyc(0, 0), dyc(1, 0), u), lerp(dyc(0, 1), dyc(1, 1), u), w) / f->side[1],
          lerp(lerp(dzc(0, 0), dzc(1, 0), u), lerp(dzc(0, 1), dzc(1, 1), u), v) / f->side[2]};
  auto usable = [](const Vec3f& x) {
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]) &&
           x[0] * x[0] + x[1] * x[1] + x[2] * x[2] > kGradMin;
  };
  if (usable(g)) return SdfDistance{dist, g};

  const float h =
      std::fmax(0.001f * std::fmin(f->side[0], std::fmin(f->side[1], f->side[2])), 0.00034526698f);
  auto value_at = [&](Vec3f q, float* out) -> std::optional<SdfQueryError> {
    const SdfSample s = sample(q);
    if (s.kind == SdfSample::Miss) return SdfQueryError::Outside;
    if (s.kind == SdfSample::InvalidCell) return SdfQueryError::InvalidCell;
    *out = s.value;
    return std::nullopt;
  };
  for (int i = 0; i < 3; ++i) {
    Vec3f fwd = p, bwd = p;
    fwd[i] = p[i] + h;
    bwd[i] = p[i] - h;
    const bool fwd_in = fwd[i] <= root_bound.max[i];
    const bool bwd_in = bwd[i] >= root_bound.min[i];
    float a = 0, b = 0;
    if (fwd_in && bwd_in) {
      if (auto e = value_at(fwd, &a)) return std::unexpected(*e);
      if (auto e = value_at(bwd, &b)) return std::unexpected(*e);
      g[i] = (a - b) / (2 * h);
    } else if (fwd_in) {
      if (auto e = value_at(fwd, &a)) return std::unexpected(*e);
      if (auto e = value_at(p, &b)) return std::unexpected(*e);
      g[i] = (a - b) / h;
    } else if (bwd_in) {
      if (auto e = value_at(p, &a)) return std::unexpected(*e);
      if (auto e = value_at(bwd, &b)) return std::unexpected(*e);
      g[i] = (a - b) / h;
    } else {
      return std::unexpected(SdfQueryError::NoGradient);
    }
  }
  if (usable(g)) return SdfDistance{dist, g};
  return std::unexpected(SdfQueryError::NoGradient);
}

SdfRayHit SdfShape::raycast(const Ray& ray, float max_toi, bool exclude_inside) const {
  const Vec3f& o = ray.origin;
  const Vec3f& d = ray.direction;
  float t_near = -INFINITY, t_far = INFINITY;
  for (int i = 0; i < 3; ++i) {
    const float s = d[i] < 0 ? -1.0f : 1.0f;
    const float inv = s / std::fmax(std::fabs(d[i]), 1e-15f);
    const float t1 = (root_bound.min[i] - o[i]) * inv, t2 = (root_bound.max[i] - o[i]) * inv;
    t_near = i == 0 ? std::fmin(t1, t2) : std::fmax(t_near, std::fmin(t1, t2));
    t_far = i == 0 ? std::fmax(t1, t2) : std::fmin(t_far, std::fmax(t1, t2));
  }
  const float t_start = std::fmax(t_near, 0.0f);
  const float t_end = std::fmin(max_toi, t_far);
  if (std::isnan(t_end) || t_end < t_start) return {};

  // Every march point lies in [t_start, t_end], inside the root bound in exact
  // arithmetic; rounding can put o + d t a hair outside, which would turn a
  // ray entering the domain from outside into a miss. Clamp it back.
  auto point_at = [&](float t) {
    Vec3f p = along(ray, t);
    for (int i = 0; i < 3; ++i) {
      if (p[i] < root_bound.min[i]) p[i] = root_bound.min[i];
      if (p[i] > root_bound.max[i]) p[i] = root_bound.max[i];
    }
    return p;
  };
  auto at = [&](float t, float* v) {
    const SdfSample s = sample(point_at(t));
    *v = s.value;
    return s.kind == SdfSample::Value;
  };
  auto finish = [&](float t) -> SdfRayHit {
    const auto dg = distance_and_gradient(point_at(t));
    if (!dg) return {};
    const Vec3f& g = dg->gradient;
    const float sq = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    if (!(sq > kNormalMin)) return {};
    const float len = std::sqrt(sq);
    return {true, t, {g[0] / len, g[1] / len, g[2] / len}};
  };
  // The crossing between two samples of opposite sign; nothing when a sample fails.
  auto bisect = [&](float t0, float d0, float t1, float d1) -> std::optional<float> {
    float best_t = std::fabs(d1) < std::fabs(d0) ? t1 : t0;
    float best_d = std::fabs(d1) < std::fabs(d0) ? std::fabs(d1) : std::fabs(d0);
    for (int i = 0; i < 32 && t1 - t0 > 1e-5f; ++i) {
      const float mid = 0.5f * (t0 + t1);
      float val;
      if (!at(mid, &val)) return std::nullopt;
      if (std::fabs(val) <= kSurface) return mid;
      if (std::fabs(val) < best_d) {
        best_d = std::fabs(val);
        best_t = mid;
      }
      if (std::signbit(val) != std::signbit(d0)) {
        t1 = mid;
      } else {
        t0 = mid;
        d0 = val;
      }
    }
    return best_t;
  };
  auto finish_bisect = [&](float t0, float d0, float t1, float d1) -> SdfRayHit {
    const auto t = bisect(t0, d0, t1, d1);
    return t ? finish(*t) : SdfRayHit{};
  };

  float e;
  if (!at(t_start, &e)) return {};
  float t = t_start;
  if (t_near <= 0 && e < -kSurface) {
    if (exclude_inside) return {};
    return {true, 0.0f, {-d[0], -d[1], -d[2]}};
  }
  for (int step = 0; step < 128; ++step) {
    if (std::fabs(e) <= kSurface) return finish(t);
    if (t >= t_end) return {};
    const float l = std::fmin(t + std::fabs(e), t_end);
    if (t >= l) return {};
    float m;
    if (!at(l, &m)) return {};
    if (std::fabs(m) <= kSurface) return finish(l);
    if (std::signbit(e) != std::signbit(m)) return finish_bisect(t, e, l, m);
    const float q4 = std::fabs(e) / 4;
    const float p = std::fmax(l - q4, t);
    if (p > t) {
      float pv;
      if (!at(p, &pv)) return {};
      t = p;
      e = pv;
    }
    float qt = std::fmin(l + q4, t_end);
    float vv;
    if (qt > l) {
      if (!at(qt, &vv)) return {};
    } else {
      vv = m;
      qt = l;
    }
    if (std::fabs(e) <= kSurface) return finish(t);
    if (std::signbit(e) != std::signbit(m)) return finish_bisect(t, e, l, m);
    if (std::fabs(vv) <= kSurface) return finish(qt);
    if (std::signbit(vv) != std::signbit(m)) return finish_bisect(l, m, qt, vv);
    t = l;
    e = m;
  }
  return {};
}

std::array<float, 2> SdfShape::bounding_radius() const {
  float r = 0;
  for (int c = 0; c < 8; ++c) {
    const float x = (c & 4) ? root_bound.max[0] : root_bound.min[0];
    const float y = (c & 2) ? root_bound.max[1] : root_bound.min[1];
    const float z = (c & 1) ? root_bound.max[2] : root_bound.min[2];
    r = std::fmax(r, std::sqrt(x * x + y * y + z * z));
  }
  return {r, r};
}

}  // namespace phys_geom
