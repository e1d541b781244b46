#include "collision/qchull/quick_hull.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "kavel-utils/enum_names.h"
#include "kavel-utils/fatal.h"

namespace qchull {

using kavel_utils::fatal;

std::string_view debug_name(QuickHullStatus s) {
  static constexpr auto kNames = std::to_array<kavel_utils::EnumName<QuickHullStatus>>({
      {QuickHullStatus::Success, "Success"},
      {QuickHullStatus::PointCountLessThanFour, "PointCountLessThanFour"},
      {QuickHullStatus::VolumeTooSmall, "VolumeTooSmall"},
      {QuickHullStatus::FaceCountLimitHit, "FaceCountLimitHit"},
  });
  return kavel_utils::enum_name(kNames, s, "?");
}

double auto_epsilon(double mx, double my, double mz) {
  constexpr double kEps = 2.220446049250313e-16;
  const double m = std::fmax(mx, std::fmax(my, mz));
  const double s = mx + my + mz;
  const double a = std::fmin(1.7320508075688772 * m, s);
  const double eps = (a * 3.0 * 1.01 + m) * kEps;
  return std::fmax(eps, kEps);
}

namespace {

enum class BuildKind { Complete, Limited, TooFew, TooFlat, Failed };

struct Tolerances {
  double distance;
  double min_height;
  double outside;
  std::uint32_t max_faces;
};

class Builder {
 public:
  Builder(Points pts, const QuickHullOptions& opt) : pts_(pts), opt_(opt) {}

  BuildKind build();
  HalfEdgeMesh& mesh() { return mesh_; }
  const Tolerances& tolerances() const { return tol_; }

 private:
  double height(const Face& f, std::size_t p) const {
    return (Vec3d::of(pts_[p]) - f.centroid).dot(f.normal);
  }
  void push_outside(FaceKey fk, Face& f, std::size_t p) {
    f.outside_points.push_back(static_cast<std::uint32_t>(p));
    const std::uint32_t slot = fk.slab_key().index();
    if (slot / 64 >= pending_.size()) pending_.resize(slot / 64 + 1, 0);
    pending_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    first_pending_ = std::min<std::size_t>(first_pending_, slot / 64);
  }
  bool next_face(FaceKey* out);
  bool initial_tetrahedron(BuildKind* kind);
  bool compute_horizon(FaceKey f, std::size_t eye, HalfEdgeKey start);
  bool repair_horizon(std::size_t eye);
  int merge_adjacent(FaceKey f, bool both_faces);  // 0 none, 1 merged, -1 failed

  Points pts_;
  const QuickHullOptions& opt_;
  Tolerances tol_{};
  HalfEdgeMesh mesh_;
  std::vector<std::uint64_t> pending_;  // faces (by slot) that may have outside points
  std::size_t first_pending_ = 0;       // every word below it is zero
  std::vector<HalfEdgeKey> horizon_;
  std::vector<FaceKey> new_faces_;
  std::vector<std::uint32_t> orphans_;
  std::vector<AddedCone> cone_;
  std::vector<std::pair<FaceKey, Face*>> live_new_;
};

bool Builder::next_face(FaceKey* out) {
  for (std::size_t w = first_pending_; w < pending_.size(); ++w) {
    first_pending_ = w;
    while (pending_[w] != 0) {
      const int bit = std::countr_zero(pending_[w]);
      const std::size_t slot = w * 64 + static_cast<std::size_t>(bit);
      const Face* f = mesh_.faces.at_slot(slot);
      if (f != nullptr && !f->outside_points.empty()) {
        *out = FaceKey{mesh_.faces.key_at(slot).value};
        return true;
      }
      pending_[w] &= pending_[w] - 1;
    }
  }
  first_pending_ = pending_.size();
  return false;
}

bool Builder::initial_tetrahedron(BuildKind* kind) {
  const std::size_t n = pts_.size();
  // Extreme points: the first of equal values wins.
  std::size_t ext[6] = {0, 0, 0, 0, 0, 0};  // minX, maxX, minY, maxY, minZ, maxZ
  for (std::size_t i = 1; i < n; ++i) {
    for (int ax = 0; ax < 3; ++ax) {
      if (pts_[i][ax] < pts_[ext[2 * ax]][ax]) ext[2 * ax] = i;
      if (pts_[i][ax] > pts_[ext[2 * ax + 1]][ax]) ext[2 * ax + 1] = i;
    }
  }
  if (opt_.auto_tolerance) {
    double m[3];
    for (int ax = 0; ax < 3; ++ax) {
      m[ax] = std::fmax(std::fabs(pts_[ext[2 * ax]][ax]), std::fabs(pts_[ext[2 * ax + 1]][ax]));
    }
    const double eps = auto_epsilon(m[0], m[1], m[2]);
    tol_ = {eps, 100.0 * eps, 2.0 * eps, opt_.max_faces};
  } else {
    tol_ = {opt_.distance_tolerance, opt_.min_height, opt_.outside_tolerance, opt_.max_faces};
  }
  enum { mnX, mxX, mnY, mxY, mnZ, mxZ };
  static constexpr int kPairs[15][2] = {{mnX, mxX}, {mnX, mnY}, {mxX, mnY}, {mnX, mxY}, {mxX, mxY},
                                        {mnY, mxY}, {mnX, mnZ}, {mxX, mnZ}, {mnY, mnZ}, {mxY, mnZ},
                                        {mnX, mxZ}, {mxX, mxZ}, {mnY, mxZ}, {mxY, mxZ}, {mnZ, mxZ}};
  double best = 0;
  std::size_t p0 = 0, p1 = 0;
  for (const auto& pr : kPairs) {
    const std::size_t a = ext[pr[0]], b = ext[pr[1]];
    const double d = (Vec3d::of(pts_[a]) - Vec3d::of(pts_[b])).norm();
    if (d > best) {
      best = d;
      p0 = b;
      p1 = a;
    }
  }
  if (p0 == p1) {
    *kind = BuildKind::TooFlat;
    return false;
  }
  const Vec3d a0 = Vec3d::of(pts_[p0]);
  const Vec3d dir = Vec3d::of(pts_[p1]) - a0;
  const Vec3d u = dir / dir.norm();
  double best_d = 0;
  std::size_t p2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = (Vec3d::of(pts_[i]) - a0).cross(u).norm_squared();
    if (d > best_d) {
      best_d = d;
      p2 = i;
    }
  }
  Vec3d nrm = (Vec3d::of(pts_[p2]) - a0).cross(dir);
  const double nl = nrm.norm();
  if (!(nl >= 1e-8)) {
    *kind = BuildKind::TooFlat;
    return false;
  }
  nrm = nrm / nl;
  const double off = nrm.dot(a0);
  double best_h = -1.7976931348623157e308;
  std::size_t p3 = 0;
  double p3_signed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == p0 || i == p1 || i == p2) continue;
    const double s = nrm.dot(Vec3d::of(pts_[i])) - off;
    if (std::fabs(s) > best_h) {
      best_h = std::fabs(s);
      p3 = i;
      p3_signed = s;
    }
  }
  if (!(best_h >= tol_.min_height)) {
    *kind = BuildKind::TooFlat;
    return false;
  }
  const std::size_t a = p3_signed > 0 ? p2 : p1;
  const std::size_t b = p3_signed > 0 ? p1 : p2;
  const std::size_t tri[4][3] = {{p0, a, b}, {p0, p3, a}, {p0, b, p3}, {b, a, p3}};
  AddedTriangle t[4];
  for (int i = 0; i < 4; ++i) t[i] = mesh_.add_triangle(pts_, tri[i][0], tri[i][1], tri[i][2]);
  // Pair up the twelve half-edges by their end points.
  HalfEdgeKey all[12];
  for (int i = 0; i < 4; ++i) {
    all[3 * i] = t[i].ab;
    all[3 * i + 1] = t[i].bc;
    all[3 * i + 2] = t[i].ca;
  }
  for (int i = 0; i < 12; ++i) {
    for (int j = i + 1; j < 12; ++j) {
      HalfEdge& x = mesh_.edge(all[i]);
      HalfEdge& y = mesh_.edge(all[j]);
      if (x.tail == y.head && x.head == y.tail) {
        x.twin = all[j];
        y.twin = all[i];
      }
    }
  }
  for (int i = 0; i < 4; ++i) mesh_.update_geometry(t[i].face, pts_);
  // Initial assignment: the closest face among those the point lies above.
  for (std::size_t i = 0; i < n; ++i) {
    if (i == p0 || i == p1 || i == p2 || i == p3) continue;
    int chosen = -1;
    double chosen_h = 0;
    for (int f = 0; f < 4; ++f) {
      const double h = height(mesh_.face(t[f].face), i);
      if (h > tol_.outside && (chosen < 0 || h < chosen_h)) {
        chosen = f;
        chosen_h = h;
      }
    }
    if (chosen >= 0) push_outside(t[chosen].face, mesh_.face(t[chosen].face), i);
  }
  return true;
}

bool Builder::compute_horizon(FaceKey fk, std::size_t eye, HalfEdgeKey start) {
  Face* f = mesh_.try_face(fk);
  if (f == nullptr) return false;
  if (f->visited) return true;
  mesh_.discarded_faces.push_back(fk);
  f->visited = true;
  const Vec3d pe = Vec3d::of(pts_[eye]);
  HalfEdgeKey g = start;
  const std::size_t limit = mesh_.edges.len() + 1;
  std::size_t steps = 0;
  do {
    HalfEdge* ge = mesh_.try_edge(g);
    if (ge == nullptr) return false;
    if (!ge->crossed) {
      const HalfEdgeKey tw = ge->twin;
      HalfEdge* te = mesh_.try_edge(tw);
      if (te == nullptr) return false;
      Face* nf = mesh_.try_face(te->owner_face);
      if (nf == nullptr) return false;
      if ((pe - nf->centroid).dot(nf->normal) > tol_.distance) {
        mesh_.mark_for_deletion(g);
        mesh_.mark_for_deletion(tw);
        ge->crossed = true;
        te->crossed = true;
        if (!compute_horizon(te->owner_face, eye, tw)) return false;
      } else {
        horizon_.push_back(g);
      }
    }
    ge = mesh_.try_edge(g);
    if (ge == nullptr) return false;
    g = ge->next;
    if (++steps > limit) return false;
  } while (g != start);
  return true;
}

bool Builder::repair_horizon(std::size_t eye) {
  const std::size_t n = horizon_.size();
  std::vector<int> loop_of(n, -1);
  std::vector<std::vector<std::size_t>> loops;
  for (std::size_t i = 0; i < n; ++i) {
    if (loop_of[i] >= 0) continue;
    const int id = static_cast<int>(loops.size());
    loops.push_back({i});
    loop_of[i] = id;
    std::size_t cur = i;
    while (true) {
      const std::size_t head = mesh_.edge(horizon_[cur]).head;
      std::size_t found = n;
      for (std::size_t j = 0; j < n; ++j) {
        if (loop_of[j] < 0 && mesh_.edge(horizon_[j]).tail == head) {
          found = j;
          break;
        }
      }
      if (found == n) break;
      loop_of[found] = id;
      loops.back().push_back(found);
      cur = found;
    }
  }
  const Vec3d pe = Vec3d::of(pts_[eye]);
  int keep = -1;
  for (std::size_t l = 0; l < loops.size() && keep < 0; ++l) {
    const HalfEdge& h = mesh_.edge(horizon_[loops[l][0]]);
    const Vec3d n_own = mesh_.face(mesh_.owner(horizon_[loops[l][0]])).normal;
    const Vec3d tp = Vec3d::of(pts_[h.tail]), hp = Vec3d::of(pts_[h.head]);
    if (n_own.dot((hp - pe).cross(tp - pe)) > 0) keep = static_cast<int>(l);
  }
  if (keep < 0) {
    std::size_t best_len = 0;
    for (std::size_t l = 0; l < loops.size(); ++l) {
      if (loops[l].size() >= best_len) {
        best_len = loops[l].size();
        keep = static_cast<int>(l);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (loop_of[i] == keep) continue;
    const FaceKey across = mesh_.owner(mesh_.twin(horizon_[i]));
    bool listed = false;
    for (FaceKey d : mesh_.discarded_faces) listed = listed || d == across;
    if (listed) continue;
    mesh_.discarded_faces.push_back(across);
    const HalfEdgeKey s = mesh_.face(across).edge;
    HalfEdgeKey k = s;
    std::size_t steps = 0;
    do {
      mesh_.mark_for_deletion(k);
      k = mesh_.next(k);
      if (++steps > mesh_.edges.len() + 1) return false;
    } while (k != s);
  }
  std::vector<HalfEdgeKey> kept;
  for (std::size_t i : loops[static_cast<std::size_t>(keep)]) kept.push_back(horizon_[i]);
  horizon_.assign(kept.begin(), kept.end());
  return true;
}

int Builder::merge_adjacent(FaceKey fk, bool both_faces) {
  const double dt = tol_.distance;
  const std::size_t limit = mesh_.edges.len() + 1;
  bool non_convex = false;
  const HalfEdgeKey start = mesh_.face(fk).edge;
  HalfEdgeKey e = start;
  std::size_t steps = 0;
  do {
    HalfEdge* he = mesh_.try_edge(e);
    if (he == nullptr) return -1;
    const HalfEdgeKey nx = he->next;
    if (!he->doomed) {
      const auto [tw, ok] = mesh_.opposite_face(e);
      (void)tw;
      const Face& o = mesh_.face(ok);
      if (ok != fk && o.mark != FaceMark::Deleted) {
        const Face& f = mesh_.face(fk);
        const double t =
            std::fmin(std::fmax(2.0 * std::sqrt(std::fmax(f.double_area, o.double_area)), 1.0) * dt,
                      100.0 * dt);
        const double d_e = (o.centroid - f.centroid).dot(f.normal);
        const double d_t = (f.centroid - o.centroid).dot(o.normal);
        bool merge;
        if (both_faces) {
          merge = d_e > -t || d_t > -t;
        } else {
          const bool f_larger = f.double_area > o.double_area;
          merge = f_larger ? d_e > -t : d_t > -t;
          if (!merge && (f_larger ? d_t : d_e) > -t) non_convex = true;
        }
        if (merge) return mesh_.absorb_neighbour(fk, e, pts_) ? 1 : -1;
      }
    }
    e = nx;
    if (e.value == kUnset || ++steps > limit) return -1;
  } while (e != start);
  if (non_convex) mesh_.face(fk).mark = FaceMark::NonConvex;
  return 0;
}

BuildKind Builder::build() {
  if (pts_.size() < 4) return BuildKind::TooFew;
  if (pts_.size() > 0xffffffffu) fatal("index out of range");
  BuildKind kind = BuildKind::Complete;
  if (!initial_tetrahedron(&kind)) return kind;

  FaceKey current;
  while (next_face(&current)) {
    Face& cf = mesh_.face(current);
    if (cf.outside_points.empty()) fatal("index must exist");
    std::size_t best = 0;
    double best_h = -std::numeric_limits<double>::infinity();
    bool found = false;
    for (std::uint32_t p : cf.outside_points) {
      const double h = height(cf, p);
      if (!found || h >= best_h) {
        best_h = h;
        best = p;
        found = true;
      }
    }
    const std::size_t eye = best;
    cf.outside_points.remove_all(static_cast<std::uint32_t>(eye));

    mesh_.edges_to_delete.clear();
    mesh_.discarded_faces.clear();
    horizon_.clear();
    new_faces_.clear();
    orphans_.clear();
    cone_.clear();

    if (!compute_horizon(current, eye, mesh_.face(current).edge)) return BuildKind::Failed;
    if (mesh_.faces.len() + horizon_.size() > tol_.max_faces) return BuildKind::Limited;
    if (horizon_.empty()) fatal("horizon_edges must have edge");
    if (horizon_.size() >= 4) {
      bool chain = true;
      for (std::size_t i = 0; i < horizon_.size() && chain; ++i) {
        chain =
            mesh_.edge(horizon_[i]).head == mesh_.edge(horizon_[(i + 1) % horizon_.size()]).tail;
      }
      if (!chain && !repair_horizon(eye)) return BuildKind::Failed;
    }

    for (HalfEdgeKey h : horizon_) {
      HalfEdge& he = mesh_.edge(h);
      he.crossed = false;
      mesh_.edge(mesh_.twin(h)).crossed = false;
      AddedCone c = mesh_.add_cone_face(pts_, eye, h);
      cone_.push_back(c);
      new_faces_.push_back(c.face);
    }
    if (cone_.front().h1 == cone_.back().h1 && cone_.size() > 1) {
      fatal("assertion `left != right` failed");
    }
    for (std::size_t i = 0; i < cone_.size(); ++i) {
      const HalfEdgeKey h2 = cone_[i].h2;
      const HalfEdgeKey h1 = cone_[(i + 1) % cone_.size()].h1;
      mesh_.edge(h2).twin = h1;
      mesh_.edge(h1).twin = h2;
    }

    for (FaceKey f : new_faces_) {
      while (mesh_.face(f).mark == FaceMark::Visible) {
        const int r = merge_adjacent(f, false);
        if (r < 0) return BuildKind::Failed;
        if (r == 0) break;
      }
    }
    for (FaceKey f : new_faces_) {
      while (mesh_.face(f).mark == FaceMark::NonConvex) {
        const int r = merge_adjacent(f, true);
        if (r < 0) return BuildKind::Failed;
        if (r == 0) break;
      }
    }

    for (FaceKey d : mesh_.discarded_faces) {
      Face* df = mesh_.try_face(d);
      if (df == nullptr) continue;
      for (std::uint32_t p : df->outside_points) orphans_.push_back(p);
      df->outside_points.clear();
    }
    // Resolve the surviving new faces once for all orphans.
    live_new_.clear();
    for (FaceKey f : new_faces_) {
      Face& nf = mesh_.face(f);
      if (nf.mark != FaceMark::Deleted) live_new_.push_back({f, &nf});
    }
    for (std::uint32_t p : orphans_) {
      FaceKey chosen;
      Face* chosen_face = nullptr;
      double chosen_h = 0;
      const Vec3d pt = Vec3d::of(pts_[p]);
      for (const auto& [f, nfp] : live_new_) {
        Face& nf = *nfp;
        const double h = (pt - nf.centroid).dot(nf.normal);
        if (h > tol_.outside && (chosen_face == nullptr || h < chosen_h)) {
          chosen = f;
          chosen_face = &nf;
          chosen_h = h;
        }
      }
      if (chosen_face != nullptr) push_outside(chosen, *chosen_face, p);
    }

    mesh_.remove_retired();
    if (mesh_.faces.len() < 4) return BuildKind::Failed;
  }
  return BuildKind::Complete;
}

// The eight corners of a thin box around points without usable volume.
std::vector<Point> fallback_box(Points pts) {
  double lo[3] = {INFINITY, INFINITY, INFINITY};
  double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (const Point& p : pts) {
    for (int ax = 0; ax < 3; ++ax) {
      if (std::isnan(p[ax])) continue;
      lo[ax] = std::fmin(lo[ax], p[ax]);
      hi[ax] = std::fmax(hi[ax], p[ax]);
    }
  }
  any = lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2];
  if (!any) {
    for (int ax = 0; ax < 3; ++ax) {
      lo[ax] = -0.01;
      hi[ax] = 0.01;
    }
  } else {
    double ext[3];
    double smallest_usable = INFINITY;
    for (int ax = 0; ax < 3; ++ax) {
      ext[ax] = hi[ax] - lo[ax];
      if (std::isfinite(ext[ax]) && ext[ax] > 1e-6) {
        smallest_usable = std::fmin(smallest_usable, ext[ax]);
      }
    }
    const double eps = auto_epsilon(std::fmax(std::fabs(lo[0]), std::fabs(hi[0])),
                                    std::fmax(std::fabs(lo[1]), std::fabs(hi[1])),
                                    std::fmax(std::fabs(lo[2]), std::fabs(hi[2])));
    if (std::isfinite(smallest_usable)) {
      const double thickness = std::fmax(0.1 * smallest_usable, 0.01);
      const double w = std::fmax(thickness, 200.0 * eps);
      for (int ax = 0; ax < 3; ++ax) {
        if (ext[ax] < w) {
          const double c = (lo[ax] + hi[ax]) * 0.5;
          lo[ax] = c - w * 0.5;
          hi[ax] = c + w * 0.5;
        }
      }
    } else {
      double half = std::fmax(100.0 * eps, 0.01);
      if (!std::isfinite(half)) half = 0.01;
      for (int ax = 0; ax < 3; ++ax) {
        const double c = (lo[ax] + hi[ax]) * 0.5;
        lo[ax] = c - half;
        hi[ax] = c + half;
      }
    }
  }
  std::vector<Point> corners;
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        corners.push_back({x ? hi[0] : lo[0], y ? hi[1] : lo[1], z ? hi[2] : lo[2]});
      }
    }
  }
  return corners;
}

// Intersection points of the face planes pushed out to the farthest input
// point, one per hull vertex, for the expansion of a face-limited hull.
std::vector<Point> expanded_points(HalfEdgeMesh& mesh, Points pts) {
  std::vector<std::uint8_t> recorded(pts.size(), 0);
  struct Corner {
    FaceKey f[3];
  };
  std::vector<Corner> corners;
  for (std::size_t s = 0; s < mesh.faces.slot_count(); ++s) {
    const Face* face = mesh.faces.at_slot(s);
    if (face == nullptr) continue;
    const HalfEdgeKey start = face->edge;
    HalfEdgeKey h = start;
    do {
      const std::size_t v = mesh.edge(h).tail;
      if (!recorded[v]) {
        recorded[v] = 1;
        corners.push_back(
            {{mesh.owner(h), mesh.owner(mesh.twin(h)), mesh.owner(mesh.twin(mesh.prev(h)))}});
      }
      h = mesh.next(h);
    } while (h != start);
  }
  for (const Point& p : pts) {
    mesh.faces.for_each_mut([&](vslab::Key, Face& f) {
      const double d = (Vec3d::of(p) - f.centroid).dot(f.normal);
      if (d >= 0 && d > f.max_outside_distance) f.max_outside_distance = d;
    });
  }
  std::vector<Point> out;
  for (const Corner& c : corners) {
    Vec3d n[3];
    double d[3];
    for (int i = 0; i < 3; ++i) {
      const Face& f = mesh.face(c.f[i]);
      n[i] = f.normal;
      d[i] = f.normal.dot(f.centroid) + f.max_outside_distance;
    }
    const double det = n[0].dot(n[1].cross(n[2]));
    if (std::fabs(det) < 1e-6) continue;
    // Cramer's rule: x = (d0 (n1 x n2) + d1 (n2 x n0) + d2 (n0 x n1)) / det.
    const Vec3d x =
        (n[1].cross(n[2]) * d[0] + n[2].cross(n[0]) * d[1] + n[0].cross(n[1]) * d[2]) / det;
    out.push_back({x.x, x.y, x.z});
  }
  return out;
}

QuickHullOutput assemble(HalfEdgeMesh& mesh, Points pts, QuickHullStatus status) {
  QuickHullOutput out;
  out.status = status;
  // One walk over the live faces: emitted faces get raw point indices, every
  // loop vertex is marked; the indices are renumbered afterwards.
  std::vector<std::uint32_t> remap(pts.size(), 0xffffffffu);
  auto mark = [&](std::uint32_t v) {
    kavel_utils::check_index(v, pts.size(), "hull vertex");
    remap[v] = 0;
  };
  Vec3d moment{};
  double volume = 0, surface = 0;
  for (std::size_t s = 0; s < mesh.faces.slot_count(); ++s) {
    const Face* fp = mesh.faces.at_slot(s);
    if (fp == nullptr) continue;
    const Face& f = *fp;
    const HalfEdgeKey e0 = f.edge;
    const HalfEdge& first = mesh.edge(e0);
    mark(first.tail);
    mark(first.head);
    if (f.double_area <= 0) {  // not emitted (a NaN area is), but its vertices count
      for (HalfEdgeKey g = first.next; g != e0;) {
        const HalfEdge& ge = mesh.edge(g);
        mark(ge.head);
        g = ge.next;
      }
      continue;
    }
    out.face_offsets.push_back(static_cast<std::uint32_t>(out.face_indices.size()));
    const Vec3d a = Vec3d::of(pts[first.tail]);
    out.face_indices.push_back(first.head);
    for (HalfEdgeKey g = mesh.prev(e0); g != e0;) {
      const HalfEdge& ge = mesh.edge(g);
      mark(ge.tail);
      out.face_indices.push_back(ge.head);
      const Vec3d v = Vec3d::of(pts[ge.tail]), w = Vec3d::of(pts[ge.head]);
      const double vol = -a.dot(v.cross(w)) / 6.0;
      volume += vol;
      moment += (a + v + w) * vol;
      g = ge.prev;
      if (g.value == kUnset) kavel_utils::fatal("prev must be set");
    }
    out.face_normals.push_back({f.normal.x, f.normal.y, f.normal.z});
    out.face_distances.push_back(f.normal.dot(Vec3d::of(pts[first.head])));
    surface += f.double_area;
  }
  std::uint32_t next_index = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (remap[i] == 0) {
      remap[i] = next_index++;
      out.vertices.push_back(pts[i]);
    }
  }
  for (std::uint32_t& v : out.face_indices) v = remap[v];
  const Vec3d c = moment / (4.0 * volume);
  out.centroid = {c.x, c.y, c.z};
  out.volume = volume;
  out.surface = surface;
  return out;
}

}  // namespace

std::optional<QuickHullOutput> quick_hull(Points points, const QuickHullOptions& options) {
  Builder first(points, options);
  const BuildKind kind = first.build();
  switch (kind) {
    case BuildKind::Failed:
      return std::nullopt;
    case BuildKind::Complete:
      return assemble(first.mesh(), points, QuickHullStatus::Success);
    case BuildKind::Limited:
      if (!options.expand_limited_hull) {
        return assemble(first.mesh(), points, QuickHullStatus::FaceCountLimitHit);
      } else {
        std::vector<Point> expanded = expanded_points(first.mesh(), points);
        Builder again(expanded, options);
        if (again.build() != BuildKind::Complete) return std::nullopt;
        return assemble(again.mesh(), expanded, QuickHullStatus::FaceCountLimitHit);
      }
    case BuildKind::TooFew:
    case BuildKind::TooFlat: {
      std::vector<Point> corners = fallback_box(points);
      Builder again(corners, options);
      if (again.build() != BuildKind::Complete) return std::nullopt;
      return assemble(again.mesh(), corners,
                      kind == BuildKind::TooFew ? QuickHullStatus::PointCountLessThanFour
                                                : QuickHullStatus::VolumeTooSmall);
    }
  }
  return std::nullopt;
}

}  // namespace qchull
