#include "kavelune-sdf-cooking/triangle_bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "kavelune-sdf-cooking/inline_stack.h"

namespace kavelune_sdf_cooking {

namespace {

constexpr float kMax = std::numeric_limits<float>::max();

TriangleEdges edges_of(const Triangle& t) {
  TriangleEdges e;
  e.ab = sub(t.b, t.a);
  e.ac = sub(t.c, t.a);
  e.bc = sub(t.c, t.b);
  e.inv_ab_len_sq = 1.0f / length_sq(e.ab);
  e.inv_ac_len_sq = 1.0f / length_sq(e.ac);
  e.inv_bc_len_sq = 1.0f / length_sq(e.bc);
  return e;
}

TriangleRayData ray_data_of(const TriangleEdges& e, const Vec3f& d) {
  TriangleRayData r;
  r.pvec = cross(d, e.ac);
  r.qdir = cross(e.ab, d);
  r.normal = cross(e.ab, e.ac);
  const float det = dot(e.ab, r.pvec);
  if (std::isfinite(det) && std::fabs(det) > kRayHitEpsilon) {
    r.valid = true;
    r.inv_det = 1.0f / det;
  }
  return r;
}

// A key whose signed integer order is the IEEE 754 total order of the float
// (-0.0 before +0.0, NaNs at the ends by sign).
std::int32_t total_order_key(float f) {
  const auto i = std::bit_cast<std::int32_t>(f);
  return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

float box_distance_sq(const Aabb3& b, const Vec3f& p) {
  float s = 0;
  for (int i = 0; i < 3; ++i) {
    float g = 0;
    if (p[i] < b.min[i]) {
      g = b.min[i] - p[i];
    } else if (p[i] > b.max[i]) {
      g = p[i] - b.max[i];
    }
    s += g * g;
  }
  return s;
}

bool inside(const Aabb3& b, const Vec3f& p) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < b.min[i] || p[i] > b.max[i]) return false;
  }
  return true;
}

}  // namespace

Vec3f closest_point_on_triangle(const Vec3f& p, const Triangle& t, const TriangleEdges& e) {
  const Vec3f ap = sub(p, t.a);
  const float d1 = dot(e.ab, ap), d2 = dot(e.ac, ap);
  if (d1 <= 0 && d2 <= 0) return t.a;
  const Vec3f bp = sub(p, t.b);
  const float d3 = dot(e.ab, bp), d4 = dot(e.ac, bp);
  if (d3 >= 0 && d4 <= d3) return t.b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return add(t.a, scale(e.ab, d1 * e.inv_ab_len_sq));
  const Vec3f cp = sub(p, t.c);
  const float d5 = dot(e.ab, cp), d6 = dot(e.ac, cp);
  if (d6 >= 0 && d5 <= d6) return t.c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return add(t.a, scale(e.ac, d2 * e.inv_ac_len_sq));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    return add(t.b, scale(e.bc, (d4 - d3) * e.inv_bc_len_sq));
  }
  const float k = 1.0f / (va + vb + vc);
  return add(add(t.a, scale(e.ab, vb * k)), scale(e.ac, vc * k));
}

TriangleBvh TriangleBvh::build(std::vector<Triangle> triangles) {
  TriangleBvh h;
  h.triangles_ = std::move(triangles);
  const std::size_t n = h.triangles_.size();
  h.edges_.reserve(n);
  h.ray_data_.reserve(n);
  h.centres_.reserve(n);
  for (const Triangle& t : h.triangles_) {
    h.edges_.push_back(edges_of(t));
    h.ray_data_.push_back(ray_data_of(h.edges_.back(), kSignRayDirection));
    Vec3f c;
    for (int i = 0; i < 3; ++i) {
      c[i] = (std::min({t.a[i], t.b[i], t.c[i]}) + std::max({t.a[i], t.b[i], t.c[i]})) * 0.5f;
    }
    h.centres_.push_back(c);
  }
  for (int i = 0; i < 3; ++i) {
    const float d = kSignRayDirection[i];
    const float s = d < 0 ? -1.0f : 1.0f;
    h.one_over_direction_[i] = s / std::max(std::fabs(d), kInvDirectionFloor);
  }
  h.leaf_order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) h.leaf_order_[i] = static_cast<std::uint32_t>(i);
  h.build_node(0, static_cast<std::uint32_t>(n));
  h.centres_ = {};
  return h;
}

std::uint32_t TriangleBvh::build_node(std::uint32_t first, std::uint32_t count) {
  // The node goes in before its descendants: parents precede children, and
  // a left subtree precedes its right sibling.
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  Aabb3 bounds{{kMax, kMax, kMax}, {-kMax, -kMax, -kMax}};
  for (std::uint32_t k = first; k < first + count; ++k) {
    const Triangle& t = triangles_[leaf_order_[k]];
    for (const Vec3f* v : {&t.a, &t.b, &t.c}) {
      for (int i = 0; i < 3; ++i) {
        bounds.min[i] = std::min(bounds.min[i], (*v)[i]);
        bounds.max[i] = std::max(bounds.max[i], (*v)[i]);
      }
    }
  }
  nodes_.push_back(BvhNode{std::nullopt, first, count, bounds});
  if (count <= kBvhLeafSize) return index;

  const Vec3f e = sub(bounds.max, bounds.min);
  const int axis = (e[0] >= e[1] && e[0] >= e[2]) ? 0 : (e[1] >= e[2] ? 1 : 2);
  const auto begin = leaf_order_.begin() + first;
  std::stable_sort(begin, begin + count, [&](std::uint32_t x, std::uint32_t y) {
    return total_order_key(centres_[x][axis]) < total_order_key(centres_[y][axis]);
  });
  const std::uint32_t half = count / 2;
  const std::uint32_t left = build_node(first, half);
  const std::uint32_t right = build_node(first + half, count - half);
  nodes_[index].children = std::array<std::uint32_t, 2>{left, right};
  nodes_[index].count = 0;
  return index;
}

float TriangleBvh::best_distance_sq(const Vec3f& p) const {
  float best = std::numeric_limits<float>::infinity();
  InlineStack<std::pair<std::uint32_t, float>, kBvhStackInline> stack;
  stack.push({0, 0.0f});
  while (!stack.empty()) {
    const auto [index, bound] = stack.pop();
    if (bound > best) continue;
    const BvhNode& node = nodes_[index];
    if (node.children) {
      const auto [l, r] = *node.children;
      const float dl = box_distance_sq(nodes_[l].bounds, p);
      const float dr = box_distance_sq(nodes_[r].bounds, p);
      const bool left_nearer = dl <= dr;
      const std::uint32_t near = left_nearer ? l : r, far = left_nearer ? r : l;
      const float dnear = left_nearer ? dl : dr, dfar = left_nearer ? dr : dl;
      if (dnear > best) continue;
      if (dfar <= best) stack.push({far, dfar});
      stack.push({near, dnear});
      continue;
    }
    for (const std::uint32_t t : node_triangles(node)) {
      const Vec3f q = closest_point_on_triangle(p, triangles_[t], edges_[t]);
      best = std::min(best, length_sq(sub(p, q)));
    }
  }
  return best;
}

std::uint32_t TriangleBvh::crossings(const Vec3f& p) const {
  std::uint32_t count = 0;
  InlineStack<std::uint32_t, kBvhStackInline> stack;
  stack.push(0);
  while (!stack.empty()) {
    const BvhNode& node = nodes_[stack.pop()];
    if (!phys_geom::ray_meets_box(node.bounds, p, one_over_direction_)) continue;
    if (node.children) {
      stack.push((*node.children)[0]);
      stack.push((*node.children)[1]);
      continue;
    }
    for (const std::uint32_t t : node_triangles(node)) {
      const TriangleRayData& r = ray_data_[t];
      if (!r.valid) continue;
      const Vec3f tvec = sub(p, triangles_[t].a);
      const float u = dot(tvec, r.pvec) * r.inv_det;
      if (u < 0 || u > 1) continue;
      const float v = dot(tvec, r.qdir) * r.inv_det;
      if (v < 0 || u + v > 1) continue;
      if (dot(tvec, r.normal) * r.inv_det > kRayHitEpsilon) ++count;
    }
  }
  return count;
}

float TriangleBvh::distance(const Vec3f& p) const {
  return std::sqrt(best_distance_sq(p));
}

float TriangleBvh::signed_distance(const Vec3f& p) const {
  const float d = distance(p);
  if (d <= kZeroDistanceEpsilon) return 0.0f;
  if (!inside(nodes_[0].bounds, p)) return d;
  return crossings(p) % 2 == 1 ? -d : d;
}

}  // namespace kavelune_sdf_cooking
