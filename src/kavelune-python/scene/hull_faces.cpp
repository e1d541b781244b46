#include "kavelune-python/scene/hull_faces.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavelune_python {
namespace {

using phys_geom::Vec3f;

float dot(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3f unit(const Vec3f& a) {
  const float l = std::sqrt(dot(a, a));
  return {a[0] / l, a[1] / l, a[2] / l};
}

// Normals closer than about 0.08 degrees count as one direction.
constexpr float kNormalCos = 1.0f - 1e-6f;
// Distances below this fraction of the hull's largest extent count as zero.
constexpr float kRelativeDistance = 1e-5f;

struct Corner2 {
  double u = 0, v = 0;
  std::uint32_t index = 0;
};

double turn(const Corner2& o, const Corner2& a, const Corner2& b) {
  return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

// A corner `a` between `o` and `b` that lies within `tol` of the line o-b
// (or turns clockwise) is no corner of the outline.
bool not_a_corner(const Corner2& o, const Corner2& a, const Corner2& b, double tol) {
  return turn(o, a, b) <= tol * std::hypot(b.u - o.u, b.v - o.v);
}

// Counter-clockwise convex outline (monotone chain); corners within `tol` of
// the line through their neighbours drop out.
std::vector<std::uint32_t> outline(std::vector<Corner2> pts, double tol) {
  std::sort(pts.begin(), pts.end(), [](const Corner2& a, const Corner2& b) {
    return a.u < b.u || (a.u == b.u && a.v < b.v);
  });
  if (pts.size() < 3) return {};
  std::vector<Corner2> h(2 * pts.size());
  std::size_t k = 0;
  for (const Corner2& p : pts) {
    while (k >= 2 && not_a_corner(h[k - 2], h[k - 1], p, tol)) --k;
    h[k++] = p;
  }
  for (std::size_t i = pts.size() - 1, lo = k + 1; i-- > 0;) {
    while (k >= lo && not_a_corner(h[k - 2], h[k - 1], pts[i], tol)) --k;
    h[k++] = pts[i];
  }
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 1 < k; ++i) out.push_back(h[i].index);
  return out;
}

}  // namespace

std::vector<HullPolygon> hull_polygons(const phys_geom::ConvexHullWide& hull) {
  const std::size_t nf = hull.face_count();
  std::vector<std::vector<std::uint32_t>> faces(nf);
  Vec3f lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (std::size_t f = 0; f < nf; ++f) {
    for (const phys_geom::FaceVertexRef& c : hull.face(f)) {
      const std::uint32_t vi = 4u * c.block + c.lane;
      faces[f].push_back(vi);
      const Vec3f p = hull.vertex(vi);
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
  }
  float extent = 0;
  for (int a = 0; a < 3; ++a) extent = std::max(extent, hi[a] - lo[a]);
  const float tol = kRelativeDistance * extent;

  // Group the stored faces by plane, keyed on each group's first face.
  struct Group {
    std::uint32_t first = 0;
    Vec3f normal{};
    float offset = 0;  // normal . p on the plane
    std::vector<std::uint32_t> faces;
  };
  std::vector<Group> groups;
  for (std::size_t f = 0; f < nf; ++f) {
    const Vec3f n = hull.plane(static_cast<std::uint32_t>(f)).normal;
    const bool usable = std::isfinite(dot(n, n)) && !faces[f].empty();
    Group* into = nullptr;
    if (usable) {
      for (Group& g : groups) {
        if (dot(g.normal, n) < kNormalCos) continue;
        const bool on_plane = std::all_of(faces[f].begin(), faces[f].end(), [&](std::uint32_t v) {
          return std::fabs(dot(g.normal, hull.vertex(v)) - g.offset) <= tol;
        });
        if (on_plane) {
          into = &g;
          break;
        }
      }
    }
    if (into == nullptr) {
      Group g;
      g.first = static_cast<std::uint32_t>(f);
      // A face whose plane cannot be compared stays alone: its normal is
      // made unmatchable.
      g.normal = usable ? n : Vec3f{0, 0, 0};
      g.offset = usable ? dot(n, hull.vertex(faces[f][0])) : 0;
      groups.push_back(std::move(g));
      into = &groups.back();
    }
    into->faces.push_back(static_cast<std::uint32_t>(f));
  }

  std::vector<HullPolygon> out;
  out.reserve(groups.size());
  for (const Group& g : groups) {
    if (g.faces.size() == 1) {
      out.push_back({faces[g.first], g.first});
      continue;
    }
    // Plane axes (u, v, normal) right-handed, so counter-clockwise in (u, v)
    // is counter-clockwise seen from outside.
    const Vec3f n = g.normal;
    const Vec3f helper = std::fabs(n[0]) < 0.9f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
    const Vec3f u = unit(cross(helper, n));
    const Vec3f v = cross(n, u);
    std::vector<Corner2> pts;
    for (std::uint32_t f : g.faces) {
      for (std::uint32_t c : faces[f]) {
        if (std::any_of(pts.begin(), pts.end(), [c](const Corner2& p) { return p.index == c; })) {
          continue;
        }
        const Vec3f p = hull.vertex(c);
        pts.push_back({dot(p, u), dot(p, v), c});
      }
    }
    std::vector<std::uint32_t> ring = outline(std::move(pts), double(tol));
    if (ring.size() < 3) {
      // A degenerate plane: keep its stored faces as they are.
      for (std::uint32_t f : g.faces) out.push_back({faces[f], f});
      continue;
    }
    // Start where the plane's first stored face starts, when that corner
    // survives, so the result does not depend on the sort.
    const auto start = std::find(ring.begin(), ring.end(), faces[g.first][0]);
    if (start != ring.end()) std::rotate(ring.begin(), start, ring.end());
    out.push_back({std::move(ring), g.first});
  }
  return out;
}

}  // namespace kavelune_python
