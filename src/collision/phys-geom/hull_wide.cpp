#include "collision/phys-geom/hull_wide.h"

#include <cmath>

#include "collision/phys-geom/shape_container.h"
#include "kavel-utils/fatal.h"

namespace phys_geom {

using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

constexpr float kEps = 1.1920929e-7f;

Vec3f sub(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3f add(const Vec3f& a, const Vec3f& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3f scale(const Vec3f& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
float dot3(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3f cross3(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float len3(const Vec3f& a) {
  return std::sqrt(dot3(a, a));
}

}  // namespace

void ConvexHullWide::pack_vertices(std::vector<VertexBlock>& blocks,
                                   std::span<const Vec3f> vertices) {
  const std::size_t n = vertices.size();
  for (std::size_t b = 0; b * 4 < n; ++b) {
    VertexBlock blk;
    for (std::size_t j = 0; j < 4; ++j) {
      const Vec3f& v = vertices[std::min(4 * b + j, n - 1)];
      blk.x[j] = v[0];
      blk.y[j] = v[1];
      blk.z[j] = v[2];
    }
    blocks.push_back(blk);
  }
}

void ConvexHullWide::pack_planes(std::vector<PlaneBlock>& blocks,
                                 std::span<const HullPlane> planes) {
  const std::size_t n = planes.size();
  for (std::size_t b = 0; b * 4 < n; ++b) {
    PlaneBlock blk;
    for (std::size_t j = 0; j < 4; ++j) {
      HullPlane p{{0, 0, 0}, {0, 0, 0}, kFillerOffset};
      if (4 * b + j < n) p = planes[4 * b + j];
      blk.cx[j] = p.centroid[0];
      blk.cy[j] = p.centroid[1];
      blk.cz[j] = p.centroid[2];
      blk.nx[j] = p.normal[0];
      blk.ny[j] = p.normal[1];
      blk.nz[j] = p.normal[2];
      blk.offset[j] = p.offset;
    }
    blocks.push_back(blk);
  }
}

std::optional<ConvexHullWide> ConvexHullWide::from_hull(std::span<const Vec3f> verts,
                                                        std::span<const std::uint32_t> idx) {
  const std::size_t v = verts.size();
  if (v <= 3 || idx.size() < 12 || idx.size() % 3 != 0) return std::nullopt;
  if (v > 4 * 65536) return std::nullopt;  // block references are 16-bit
  for (std::uint32_t i : idx) {
    if (i >= v) return std::nullopt;
  }
  Vec3f mean{0, 0, 0};
  for (const Vec3f& p : verts) mean = add(mean, p);
  mean = scale(mean, 1.0f / static_cast<float>(v));

  ConvexHullWide hull;
  std::vector<HullPlane> planes;
  float area = 0, vol = 0;
  Vec3f moment{0, 0, 0};
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    std::uint32_t i = idx[t], j = idx[t + 1], k = idx[t + 2];
    const Vec3f &a = verts[i], &b = verts[j], &c = verts[k];
    Vec3f n = cross3(sub(b, a), sub(c, a));
    const float nl = len3(n);
    if (nl <= kEps) continue;
    const Vec3f cen = scale(add(add(a, b), c), 1.0f / 3.0f);
    if (dot3(sub(cen, mean), n) < 0) {
      n = scale(n, -1.0f);
      std::swap(j, k);
    }
    const Vec3f un = scale(n, 1.0f / nl);
    planes.push_back({cen, un, dot3(cen, un)});
    area += nl / 2;
    const Vec3f &p = verts[i], &q = verts[j], &r = verts[k];
    const float s = dot3(p, cross3(q, r)) / 6.0f;
    vol += s;
    moment = add(moment, scale(add(add(p, q), r), s));
    hull.face_offsets.push_back(static_cast<std::uint32_t>(hull.face_vertices.size()));
    for (std::uint32_t x : {i, j, k}) {
      hull.face_vertices.push_back(
          {static_cast<std::uint16_t>(x / 4), static_cast<std::uint16_t>(x % 4)});
    }
  }
  if (planes.empty()) return std::nullopt;
  pack_vertices(hull.vertices, verts);
  pack_planes(hull.bounding_planes, planes);
  if (std::fabs(vol) <= kEps) {
    hull.flat = 2;
    hull.centroid = mean;
  } else {
    hull.flat = 0;
    hull.centroid = scale(moment, 1.0f / (4.0f * vol));
  }
  hull.volume = std::fabs(vol);
  hull.area = area;
  return hull;
}

Vec3f ConvexHullWide::vertex(std::uint32_t index) const {
  check_index(index / 4, vertices.size(), "hull vertex block");
  const VertexBlock& b = vertices[index / 4];
  return {b.x[index % 4], b.y[index % 4], b.z[index % 4]};
}

HullPlane ConvexHullWide::plane(std::uint32_t index) const {
  check_index(index / 4, bounding_planes.size(), "hull plane block");
  const PlaneBlock& b = bounding_planes[index / 4];
  const std::uint32_t l = index % 4;
  return {{b.cx[l], b.cy[l], b.cz[l]}, {b.nx[l], b.ny[l], b.nz[l]}, b.offset[l]};
}

std::span<const FaceVertexRef> ConvexHullWide::face(std::size_t f) const {
  check_index(f, face_offsets.size(), "hull face");
  const std::size_t b = face_offsets[f];
  const std::size_t e = f + 1 < face_offsets.size() ? face_offsets[f + 1] : face_vertices.size();
  if (b > e || e > face_vertices.size()) {
    fatal("slice index starts at {} but ends at {}", b, e);
  }
  return std::span<const FaceVertexRef>(face_vertices).subspan(b, e - b);
}

std::pair<std::uint32_t, Vec3f> ConvexHullWide::support_vertex(const Vec3f& d) const {
  check_index(0, vertices.size(), "hull vertex block");
  const F32x4 dx = F32x4::splat(d[0]), dy = F32x4::splat(d[1]), dz = F32x4::splat(d[2]);
  auto dots = [&](const VertexBlock& b) {
    return F32x4::load(b.x) * dx + F32x4::load(b.y) * dy + F32x4::load(b.z) * dz;
  };
  F32x4 best = dots(vertices[0]);
  __m128i best_block = _mm_setzero_si128();
  for (std::size_t b = 1; b < vertices.size(); ++b) {
    const F32x4 v = dots(vertices[b]);
    const Mask4 m = v > best;
    best = select(m, v, best);
    const __m128i mi = _mm_castps_si128(m.v);
    best_block = _mm_or_si128(_mm_and_si128(mi, _mm_set1_epi32(static_cast<int>(b))),
                              _mm_andnot_si128(mi, best_block));
  }
  alignas(16) float vals[4];
  alignas(16) std::int32_t blocks[4];
  best.store(vals);
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks), best_block);
  int pos = 0;
  for (int l = 1; l < 4; ++l) {
    if (vals[l] > vals[pos]) pos = l;
  }
  const auto index = static_cast<std::uint32_t>(blocks[pos] * 4 + pos);
  return {index, vertex(index)};
}

SupportLanes ConvexHullWide::support_point_local(const std::array<ShapeId, 4>& ids,
                                                 const Vec3Wide& d, const ShapeContainer* container,
                                                 F32x4 inactive) {
  SupportLanes out{Vec3Wide::zero(), {0, 0, 0, 0}};
  const auto skip = inactive.to_array();
  alignas(16) float px[4] = {}, py[4] = {}, pz[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (skip[static_cast<std::size_t>(i)] != 0.0f || ids[static_cast<std::size_t>(i)].is_none()) {
      continue;
    }
    if (container == nullptr) {
      fatal("ConvexHullWide::support_point_local called without a container");
    }
    const ConvexHullWide* hull = container->find_hull(ids[static_cast<std::size_t>(i)]);
    if (hull == nullptr) fatal("hull must exist");
    const auto [index, p] = hull->support_vertex(d.lane(i));
    px[i] = p[0];
    py[i] = p[1];
    pz[i] = p[2];
    out.indices[static_cast<std::size_t>(i)] = index;
  }
  out.points = {F32x4::load(px), F32x4::load(py), F32x4::load(pz)};
  return out;
}

bool ConvexHullWide::point_in_face(const Vec3f& p, std::size_t f) const {
  const auto refs = face(f);
  if (refs.size() < 3) fatal("assertion failed: face_vertex_indices.len() >= 3");
  const Vec3f n = plane(static_cast<std::uint32_t>(f)).normal;
  auto vtx = [&](const FaceVertexRef& r) {
    check_index(r.block, vertices.size(), "hull vertex block");
    check_index(r.lane, 4, "hull vertex lane");
    const VertexBlock& b = vertices[r.block];
    return Vec3f{b.x[r.lane], b.y[r.lane], b.z[r.lane]};
  };
  Vec3f prev = vtx(refs.back());
  for (const FaceVertexRef& r : refs) {
    const Vec3f cur = vtx(r);
    if (dot3(cross3(sub(cur, prev), n), sub(p, prev)) > 0) return false;
    prev = cur;
  }
  return true;
}

std::pair<std::uint32_t, Vec3f> ConvexHullWide::best_bounding_plane(const Vec3f& n, const Vec3f& w,
                                                                    float a) const {
  if (bounding_planes.empty()) fatal("assertion failed: !self.bounding_planes.is_empty()");
  const std::size_t faces = face_count();
  auto face_for = [&](std::uint32_t index) {
    return std::min<std::size_t>(index, faces == 0 ? 0 : faces - 1);
  };
  struct Best {
    float dist, align;
    std::uint32_t index;
  };
  auto eval = [&](std::uint32_t index) {
    const HullPlane p = plane(index);
    return Best{std::fabs(dot3(p.normal, w) - p.offset), dot3(p.normal, n), index};
  };
  Best best[4];
  for (std::uint32_t l = 0; l < 4; ++l) best[l] = eval(l);
  for (std::uint32_t b = 1; b < bounding_planes.size(); ++b) {
    for (std::uint32_t l = 0; l < 4; ++l) {
      const Best c = eval(4 * b + l);
      const float e = best[l].dist - c.dist;
      const bool take = (c.align > best[l].align && e > -a) || e >= a ||
                        (std::fabs(best[l].align - c.align) < 1.5e-6f && e > -3 * a &&
                         point_in_face(w, face_for(c.index)));
      if (take) best[l] = c;
    }
  }
  Best cur = best[0];
  for (int l = 1; l < 4; ++l) {
    const Best& c = best[l];
    const float e = cur.dist - c.dist;
    if (e >= -a &&
        (e >= a || c.align > cur.align ||
         (std::fabs(cur.align - c.align) < 1.5e-6f && point_in_face(w, face_for(c.index))))) {
      cur = c;
    }
  }
  const Vec3f nn = plane(cur.index).normal;
  return {cur.index, scale(nn, 1.0f / len3(nn))};
}

HullRayHit ConvexHullWide::raycast(const Ray& ray, float max_toi, bool exclude_inside) const {
  Vec3f p = ray.origin;
  if (origin_offset) p = sub(p, *origin_offset);
  const Vec3f& d = ray.direction;
  bool outside = false;
  bool entered = false;
  float t_in = -3.4028235e38f, t_out = 3.4028235e38f;
  Vec3f normal_in{0, 0, 0};
  const std::size_t planes = std::min(face_count(), bounding_planes.size() * 4);
  for (std::uint32_t i = 0; i < planes; ++i) {
    const HullPlane pl = plane(i);
    const Vec3f& n = pl.normal;
    const float o = pl.offset;
    const float s = (p[0] - n[0] * o) * n[0] + (p[1] - n[1] * o) * n[1] + (p[2] - n[2] * o) * n[2];
    const float nn = dot3(n, n);
    const float inv = 1.0f / std::sqrt(nn);
    const Vec3f u = (nn > 0 && std::isfinite(inv)) ? scale(n, inv) : Vec3f{0, 1, 0};
    float den = dot3(u, d);
    if (den < -1.0f) den = -1.0f;
    if (den > 1.0f) den = 1.0f;
    if (s > 0) {
      outside = true;
      if (std::fabs(den) <= kEps) return {};
    }
    const float t = -s / den;
    if (den < -kEps) {
      if (t > t_in) {
        t_in = t;
        normal_in = u;
        entered = true;
      }
    } else if (den > kEps) {
      if (t < t_out) t_out = t;
    }
  }
  if (!outside) {
    if (exclude_inside) return {};
    return {1, 0.0f, {-d[0], -d[1], -d[2]}};
  }
  // No entering plane (a NaN direction, or a flat hull the ray cannot enter):
  // there is nothing to hit.
  if (!entered) return {};
  if (max_toi <= t_in || t_in <= 0 || t_out <= t_in) return {};
  return {1, t_in, normal_in};
}

std::uint8_t ConvexHullWide::classify_point(const Vec3f& p, float t) const {
  const F32x4 px = F32x4::splat(p[0]), py = F32x4::splat(p[1]), pz = F32x4::splat(p[2]);
  const F32x4 tol = F32x4::splat(t);
  for (const PlaneBlock& b : bounding_planes) {
    const F32x4 nx = F32x4::load(b.nx), ny = F32x4::load(b.ny), nz = F32x4::load(b.nz);
    const F32x4 o = F32x4::load(b.offset);
    const F32x4 s = (px - nx * o) * nx + (py - ny * o) * ny + (pz - nz * o) * nz;
    if ((s <= -tol).all()) continue;
    if ((s >= tol).any()) return 0;
    const int on = ((abs(s) < tol) & (o != F32x4::splat(kFillerOffset))).bits();
    if (on != 0) return 2;
  }
  return 1;
}

Aabb3 ConvexHullWide::local_aabb() const {
  F32x4 lo[3] = {F32x4::splat(3.4028235e38f), F32x4::splat(3.4028235e38f),
                 F32x4::splat(3.4028235e38f)};
  F32x4 hi[3] = {F32x4::splat(-3.4028235e38f), F32x4::splat(-3.4028235e38f),
                 F32x4::splat(-3.4028235e38f)};
  for (const VertexBlock& b : vertices) {
    const F32x4 c[3] = {F32x4::load(b.x), F32x4::load(b.y), F32x4::load(b.z)};
    for (int i = 0; i < 3; ++i) {
      lo[i] = min(lo[i], c[i]);
      hi[i] = max(hi[i], c[i]);
    }
  }
  Aabb3 box;
  for (int i = 0; i < 3; ++i) {
    const auto l = lo[i].to_array(), h = hi[i].to_array();
    float mn = l[0], mx = h[0];
    for (int j = 1; j < 4; ++j) {
      mn = std::fmin(mn, l[static_cast<std::size_t>(j)]);
      mx = std::fmax(mx, h[static_cast<std::size_t>(j)]);
    }
    box.min[i] = mn - 0.01f;
    box.max[i] = mx + 0.01f;
    if (origin_offset) {
      box.min[i] += (*origin_offset)[i];
      box.max[i] += (*origin_offset)[i];
    }
  }
  return box;
}

std::optional<std::array<Vec3f, 3>> ConvexHullWide::TriangleIterator::next() {
  while (face_ < hull_.face_count()) {
    const auto refs = hull_.face(face_);
    if (refs.empty()) fatal("index out of bounds: the len is 0 but the index is 0");
    if (k_ < refs.size()) {
      auto vtx = [&](std::size_t i) {
        return hull_.vertex(static_cast<std::uint32_t>(refs[i].block) * 4 + refs[i].lane);
      };
      std::array<Vec3f, 3> tri{vtx(0), vtx(k_), vtx(k_ - 1)};
      ++k_;
      return tri;
    }
    ++face_;
    k_ = 2;
  }
  return std::nullopt;
}

}  // namespace phys_geom
