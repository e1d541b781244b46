#include <algorithm>
#include <cmath>
#include <limits>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <Eigen/Eigenvalues>

#include "brevant-parallel/fork_join.h"
#include "convex-decomposer/decomposer.h"
#include "convex-decomposer/part_eval.h"
#include "kavel-utils/fatal.h"

namespace convex_decomposer {
namespace {

// Resolution of the concavity measure along the longest side of the
// normalised box (2 units).
constexpr int kMeasureResolution = 80;
// Parts that an unlimited run may produce at most.
constexpr std::size_t kUnlimitedParts = 512;
// Candidates that get look-ahead when mcts_max_depth > 1.
constexpr std::size_t kLookAheadCandidates = 4;

double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Runs body(i) for i in [0, count), each writing only its own slot.
template <class F>
void parallel_slots(const Params& params, std::size_t count, F&& body) {
  auto range = [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) body(i);
  };
  if (params.threads > 0) {
    tbb::task_arena arena(params.threads);
    arena.execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, count),
          [&](const tbb::blocked_range<std::size_t>& r) { range(r.begin(), r.end()); });
    });
  } else {
    brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), count, range);
  }
}

std::vector<Vec3> principal_axes(const std::vector<Vec3>& pts) {
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const Vec3& p : pts) mean += Eigen::Vector3d(p[0], p[1], p[2]);
  mean /= double(std::max<std::size_t>(pts.size(), 1));
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const Vec3& p : pts) {
    const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
    cov += d * d.transpose();
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(cov);
  std::vector<Vec3> out;
  for (int c = 2; c >= 0; --c) {
    Eigen::Vector3d v = es.eigenvectors().col(c).normalized();
    // A fixed sign keeps the candidate list independent of the solver's choice.
    int big = 0;
    for (int a = 1; a < 3; ++a)
      if (std::abs(v[a]) > std::abs(v[big])) big = a;
    if (v[big] < 0) v = -v;
    out.push_back({v[0], v[1], v[2]});
  }
  return out;
}

struct Candidate {
  Plane plane;
  double lo = 0, hi = 0;  // extent of the part along the plane normal
};

std::vector<Candidate> candidates(const Part& part, int nodes) {
  std::vector<Vec3> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Vec3& a : principal_axes(part.points)) axes.push_back(a);
  std::vector<Candidate> out;
  for (const Vec3& n : axes) {
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (const Vec3& p : part.points) {
      lo = std::min(lo, dot(n, p));
      hi = std::max(hi, dot(n, p));
    }
    if (!(hi - lo > 1e-9)) continue;
    for (int k = 1; k <= nodes; ++k) out.push_back({{n, lo + (hi - lo) * k / (nodes + 1)}, lo, hi});
  }
  return out;
}

double split_score(const std::pair<Part, Part>& s) {
  if (s.first.empty || s.second.empty) return std::numeric_limits<double>::infinity();
  return std::max(s.first.concavity, s.second.concavity);
}

struct Choice {
  Plane plane;
  double score = std::numeric_limits<double>::infinity();
};

Choice best_cut(const Context& ctx, const Part& part, int depth);

// The larger side's best continuation, `depth` levels deep.
double look_ahead(const Context& ctx, const std::pair<Part, Part>& s, int depth) {
  const double base = split_score(s);
  if (depth <= 1 || !std::isfinite(base) || base <= ctx.params.threshold) return base;
  const bool first_worse = s.first.concavity >= s.second.concavity;
  const Part& worse = first_worse ? s.first : s.second;
  const Part& other = first_worse ? s.second : s.first;
  const Choice next = best_cut(ctx, worse, depth - 1);
  return std::max(other.concavity, std::min(base, next.score));
}

Choice best_cut(const Context& ctx, const Part& part, int depth) {
  const std::vector<Candidate> cands = candidates(part, std::max(ctx.params.mcts_nodes, 1));
  Choice best;
  if (cands.empty()) return best;
  std::vector<double> score(cands.size());
  parallel_slots(ctx.params, cands.size(),
                 [&](std::size_t i) { score[i] = split_score(cut(ctx, part, cands[i].plane)); });
  // Look-ahead can make a cut tie one that is good at once; the immediate
  // score breaks such ties, then the candidate order.
  const std::vector<double> immediate = score;
  if (depth > 1) {
    std::vector<std::size_t> order(cands.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return score[a] < score[b]; });
    order.resize(std::min(order.size(), kLookAheadCandidates));
    std::vector<double> deep(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
      deep[k] = look_ahead(ctx, cut(ctx, part, cands[order[k]].plane), depth);
    for (std::size_t k = 0; k < order.size(); ++k) score[order[k]] = deep[k];
  }
  std::size_t pick = 0;
  for (std::size_t i = 1; i < cands.size(); ++i) {
    if (score[i] < score[pick] || (score[i] == score[pick] && immediate[i] < immediate[pick]))
      pick = i;
  }
  best.plane = cands[pick].plane;
  best.score = immediate[pick];
  // Refinement by halving steps around the best offset.
  double step = (cands[pick].hi - cands[pick].lo) / (ctx.params.mcts_nodes + 1);
  for (int it = 0; it < ctx.params.mcts_iteration; ++it) {
    step *= 0.5;
    const Plane trial[2] = {{best.plane.n, best.plane.d - step},
                            {best.plane.n, best.plane.d + step}};
    double s[2];
    parallel_slots(ctx.params, 2,
                   [&](std::size_t k) { s[k] = split_score(cut(ctx, part, trial[k])); });
    for (int k = 0; k < 2; ++k) {
      if (s[k] < best.score) {
        best.score = s[k];
        best.plane = trial[k];
      }
    }
  }
  return best;
}

Hull box_of(const Hull& h) {
  const std::vector<Vec3> axes = principal_axes(h.vertices);
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::numeric_limits<double>::max();
    hi[a] = -lo[a];
    for (const Vec3& p : h.vertices) {
      lo[a] = std::min(lo[a], dot(axes[a], p));
      hi[a] = std::max(hi[a], dot(axes[a], p));
    }
  }
  std::vector<Vec3> corners;
  for (int k = 0; k < 8; ++k) {
    const double c[3] = {(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]};
    Vec3 p{0, 0, 0};
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < 3; ++j) p[j] += c[a] * axes[a][j];
    corners.push_back(p);
  }
  Hull out = hull_of(corners);
  return out.triangles.empty() ? h : out;
}

Hull decimated(const Hull& h, int max_vertices) {
  if (max_vertices < 4 || int(h.vertices.size()) <= max_vertices) return h;
  // Farthest-point selection keeps the hull's extremes.
  std::vector<Vec3> keep;
  std::vector<double> dist(h.vertices.size(), std::numeric_limits<double>::max());
  std::size_t next = 0;
  for (std::size_t i = 1; i < h.vertices.size(); ++i)
    if (h.vertices[i][0] < h.vertices[next][0]) next = i;
  while (int(keep.size()) < max_vertices) {
    keep.push_back(h.vertices[next]);
    std::size_t far = 0;
    for (std::size_t i = 0; i < h.vertices.size(); ++i) {
      const Vec3& p = h.vertices[i];
      const Vec3& q = keep.back();
      const double d = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                       (p[2] - q[2]) * (p[2] - q[2]);
      dist[i] = std::min(dist[i], d);
      if (dist[i] > dist[far]) far = i;
    }
    next = far;
  }
  Hull out = hull_of(keep);
  return out.triangles.empty() ? h : out;
}

Hull extruded(const Part& part, double margin) {
  std::vector<Vec3> pts = part.hull.vertices;
  for (const Region& r : part.regions)
    for (const Plane& pl : r.planes)
      for (Vec3& p : pts)
        if (std::abs(dot(pl.n, p) - pl.d) < 1e-7)
          for (int a = 0; a < 3; ++a) p[a] += margin * pl.n[a];
  Hull out = hull_of(pts);
  return out.triangles.empty() ? part.hull : out;
}

bool boxes_touch(const Part& a, const Part& b, double gap) {
  for (int ax = 0; ax < 3; ++ax) {
    double alo = 1e300, ahi = -1e300, blo = 1e300, bhi = -1e300;
    for (const Vec3& p : a.hull.vertices) {
      alo = std::min(alo, p[ax]);
      ahi = std::max(ahi, p[ax]);
    }
    for (const Vec3& p : b.hull.vertices) {
      blo = std::min(blo, p[ax]);
      bhi = std::max(bhi, p[ax]);
    }
    if (alo > bhi + gap || blo > ahi + gap) return false;
  }
  return true;
}

void merge_parts(const Context& ctx, std::vector<Part>& parts) {
  const std::size_t limit =
      ctx.params.max_convex_hull > 0 ? std::size_t(ctx.params.max_convex_hull) : kUnlimitedParts;
  while (parts.size() > 1) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < parts.size(); ++i)
      for (std::size_t j = i + 1; j < parts.size(); ++j)
        if (boxes_touch(parts[i], parts[j], 2 * ctx.grid.h)) pairs.emplace_back(i, j);
    if (pairs.empty()) break;
    std::vector<Part> joint(pairs.size());
    parallel_slots(ctx.params, pairs.size(), [&](std::size_t k) {
      Part& m = joint[k];
      m.regions = parts[pairs[k].first].regions;
      for (const Region& r : parts[pairs[k].second].regions) m.regions.push_back(r);
      evaluate(ctx, m);
    });
    std::size_t pick = 0;
    for (std::size_t k = 1; k < pairs.size(); ++k)
      if (joint[k].concavity < joint[pick].concavity) pick = k;
    if (joint[pick].empty) break;
    if (!(joint[pick].concavity <= ctx.params.threshold) && parts.size() <= limit) break;
    const auto [i, j] = pairs[pick];
    parts[i] = std::move(joint[pick]);
    parts.erase(parts.begin() + std::ptrdiff_t(j));
  }
}

}  // namespace

std::vector<TriMesh> decompose(const TriMesh& mesh, const Params& params) {
  check_indices(mesh);
  Context ctx{mesh, params, voxelize(mesh, kMeasureResolution), 0};
  ctx.tolerance = ctx.grid.h;
  Part root;
  Region all;
  for (int t = 0; t < int(mesh.triangles.size()); ++t) all.tris.push_back(t);
  root.regions.push_back(std::move(all));
  evaluate(ctx, root);
  std::vector<Part> parts;
  if (!root.empty) parts.push_back(std::move(root));

  const std::size_t limit =
      params.max_convex_hull > 0 ? std::size_t(params.max_convex_hull) : kUnlimitedParts;
  while (parts.size() < limit) {
    std::size_t worst = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].final) continue;
      if (worst == parts.size() || parts[i].concavity > parts[worst].concavity) worst = i;
    }
    if (worst == parts.size() || !(parts[worst].concavity > params.threshold)) break;
    const Choice choice = best_cut(ctx, parts[worst], std::max(params.mcts_max_depth, 1));
    if (!std::isfinite(choice.score)) {
      parts[worst].final = true;
      continue;
    }
    auto [left, right] = cut(ctx, parts[worst], choice.plane);
    parts[worst] = std::move(left);
    parts.push_back(std::move(right));
  }
  if (params.merge) merge_parts(ctx, parts);

  std::vector<TriMesh> out;
  out.reserve(parts.size());
  for (const Part& p : parts) {
    Hull h = p.hull;
    if (params.extrude && params.extrude_margin > 0) {
      Part e = p;
      e.hull = h;
      h = extruded(e, params.extrude_margin);
    }
    if (params.decimate) h = decimated(h, params.max_ch_vertex);
    if (params.box_mode) h = box_of(h);
    out.push_back(TriMesh{std::move(h.vertices), std::move(h.triangles)});
  }
  return out;
}

}  // namespace convex_decomposer
