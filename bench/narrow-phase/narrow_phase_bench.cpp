// One detection pass over 10,000 mixed primitive pairs (spheres, boxes,
// capsules, planes), and one over 10,000 spheres, capsules and boxes against
// convex hulls, most of them touching: filing plus testing, in ns per pair.
// The checksum of the delivered depths guards against a fast wrong run.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "collision/phys-collision/collision_batches.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/shape_container.h"

namespace {

using namespace phys_collision;

struct Pair {
  PairInput input;
};

struct SumSink : ManifoldSink {
  double depth_sum = 0;
  std::size_t contacts = 0;
  void convex(std::uint64_t, const ContactManifold& m) override {
    for (std::uint64_t k = 0; k < m.count; ++k) depth_sum += m.contacts[k].depth;
    contacts += m.count;
  }
  void concave(std::uint64_t, const ConcaveManifold&) override {}
};

std::vector<PairInput> make_pairs(std::size_t n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::normal_distribution<float> g(0.0f, 1.0f);
  const PairShape shapes[] = {PairShape::sphere(0.3f), PairShape::cuboid(Vec3f(0.3f, 0.2f, 0.25f)),
                              PairShape::capsule(0.25f, 0.15f), PairShape::plane()};
  std::vector<PairInput> pairs;
  pairs.reserve(n);
  while (pairs.size() < n) {
    const PairShape& a = shapes[rng() % 4];
    const PairShape& b = shapes[rng() % 4];
    if (a.kind == ShapeKind::InfinitePlane && b.kind == ShapeKind::InfinitePlane) continue;
    Quatf q1(g(rng), g(rng), g(rng), g(rng)), q2(g(rng), g(rng), g(rng), g(rng));
    q1.normalize();
    q2.normalize();
    Vec3f t(u(rng), u(rng), u(rng));
    t = t.normalized() * 0.45f;
    pairs.push_back({a, b, t, q1, q2});
  }
  return pairs;
}

// One filing and detection pass over every pair per iteration, reported per
// pair, with what the passes found.
void run_passes(benchmark::State& state, const std::vector<PairInput>& pairs,
                const phys_geom::ShapeContainer* container) {
  const std::size_t n = pairs.size();
  CollisionBatches batches;
  SumSink sink;
  for (auto _ : state) {
    batches.clear();
    for (std::size_t i = 0; i < n; ++i) batches.add_pair(i, pairs[i], container, 0.01f);
    batches.run(container, sink);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["contacts_per_pass"] =
      static_cast<double>(sink.contacts) / static_cast<double>(state.iterations());
  state.counters["depth_checksum"] = sink.depth_sum / static_cast<double>(state.iterations());
}

void BM_NarrowPhaseMixedPrimitives(benchmark::State& state) {
  const std::size_t n = 10000;
  const std::vector<PairInput> pairs = make_pairs(n);
  run_passes(state, pairs, nullptr);
}
BENCHMARK(BM_NarrowPhaseMixedPrimitives)->Unit(benchmark::kMicrosecond);

// Four hulls cooked from 32-point clouds the way mesh cooking builds them.
struct Hulls {
  phys_geom::ShapeContainer container;
  std::vector<std::uint64_t> ids;
  Hulls() {
    auto storage = std::make_unique<phys_geom::ConvexHullStorage>();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int h = 0; h < 4; ++h) {
      std::vector<phys_geom::Point3d> pts;
      for (int i = 0; i < 32; ++i) pts.push_back({0.4 * u(rng), 0.3 * u(rng), 0.35 * u(rng)});
      const auto hull = phys_geom::ConvexHull::from_points(pts, pts.size(), {});
      const phys_geom::HullTriangles tri = phys_geom::ConvexHull::build_faces(*hull);
      std::vector<phys_geom::Vec3f> verts(tri.vertices.begin(), tri.vertices.end());
      ids.push_back(
          storage->insert(*phys_geom::ConvexHullWide::from_hull(verts, tri.triangles)).value);
    }
    container.insert_storage(phys_geom::kConvexHullStorageKey, std::move(storage));
  }
};

void BM_NarrowPhasePrimitivesAgainstHulls(benchmark::State& state) {
  const std::size_t n = 10000;
  const Hulls hulls;
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::normal_distribution<float> g(0.0f, 1.0f);
  const PairShape shapes[] = {PairShape::sphere(0.3f), PairShape::cuboid(Vec3f(0.3f, 0.2f, 0.25f)),
                              PairShape::capsule(0.25f, 0.15f)};
  std::vector<PairInput> pairs;
  for (std::size_t i = 0; i < n; ++i) {
    Quatf q1(g(rng), g(rng), g(rng), g(rng)), q2(g(rng), g(rng), g(rng), g(rng));
    q1.normalize();
    q2.normalize();
    Vec3f t(u(rng), u(rng), u(rng));
    t = t.normalized() * 0.5f;
    const PairShape hull = PairShape::convex_hull(hulls.ids[rng() % hulls.ids.size()]);
    if (rng() % 2)
      pairs.push_back({shapes[rng() % 3], hull, t, q1, q2});
    else
      pairs.push_back({hull, shapes[rng() % 3], t, q1, q2});
  }
  run_passes(state, pairs, &hulls.container);
}
BENCHMARK(BM_NarrowPhasePrimitivesAgainstHulls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
