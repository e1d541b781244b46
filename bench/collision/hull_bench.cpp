// Convex hull of random point clouds: our quickhull against qhull on the same
// points. Each case reports our time per hull, qhull's, and the ratio
// (below 1 = faster than qhull), plus the hull's vertex count and volume so a
// wrong hull cannot pass as a fast one.
extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "collision/qchull/quick_hull.h"

namespace {

using qchull::Point;

std::vector<Point> cloud(std::size_t n, bool on_sphere) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::normal_distribution<double> g(0, 1);
  std::vector<Point> pts(n);
  for (Point& p : pts) {
    if (on_sphere) {
      p = {g(rng), g(rng), g(rng)};
      const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      for (double& c : p) c /= l;
    } else {
      p = {u(rng), u(rng), u(rng)};
    }
  }
  return pts;
}

// One qhull run with its default precision handling (merged facets), as a
// library user would call it.
double qhull_volume(std::vector<double>& coords, int n) {
  qhT qh_storage;
  qhT* qh = &qh_storage;
  qh_zero(qh, stderr);
  char flags[] = "qhull FA";
  const int code = qh_new_qhull(qh, 3, n, coords.data(), False, flags, nullptr, stderr);
  const double vol = code == 0 ? qh->totvol : -1;
  qh_freeqhull(qh, !qh_ALL);
  int curlong = 0, totlong = 0;
  qh_memfreeshort(qh, &curlong, &totlong);
  return vol;
}

template <class F>
double seconds_per_call(F&& f, int min_calls) {
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < min_calls; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / min_calls);
  }
  return best;
}

void BM_Hull(benchmark::State& state, bool on_sphere) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Point> pts = cloud(n, on_sphere);
  std::vector<double> coords;
  for (const Point& p : pts) coords.insert(coords.end(), p.begin(), p.end());
  qchull::QuickHullOptions options;
  options.max_faces = 0xffffffffu;  // the whole hull, as qhull computes it
  const int calls = n >= 100000 ? 3 : (n >= 1000 ? 100 : 1000);

  double qvol = 0;
  const double q_time =
      seconds_per_call([&] { qvol = qhull_volume(coords, static_cast<int>(n)); }, calls);
  std::optional<qchull::QuickHullOutput> hull;
  for (auto _ : state) {
    hull = qchull::quick_hull(pts, options);
    benchmark::DoNotOptimize(hull);
  }
  const double our_time = seconds_per_call([&] { hull = qchull::quick_hull(pts, options); }, calls);
  state.counters["ours_ms"] = our_time * 1e3;
  state.counters["qhull_ms"] = q_time * 1e3;
  state.counters["ratio"] = our_time / q_time;
  state.counters["vertices"] = hull ? static_cast<double>(hull->vertices.size()) : -1;
  state.counters["vol_rel_err"] = hull ? std::fabs(hull->volume - qvol) / qvol : -1;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Hull, cube, false)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hull, sphere, true)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
