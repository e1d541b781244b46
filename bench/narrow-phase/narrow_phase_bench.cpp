// One detection pass over 10,000 mixed primitive pairs (spheres, boxes,
// capsules, planes), most of them touching: filing plus testing, in ns per
// pair. The checksum of the delivered depths guards against a fast wrong run.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "collision/phys-collision/collision_batches.h"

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

void BM_NarrowPhaseMixedPrimitives(benchmark::State& state) {
  const std::size_t n = 10000;
  const std::vector<PairInput> pairs = make_pairs(n);
  CollisionBatches batches;
  SumSink sink;
  for (auto _ : state) {
    batches.clear();
    for (std::size_t i = 0; i < n; ++i) batches.add_pair(i, pairs[i], nullptr, 0.01f);
    batches.run(nullptr, sink);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["contacts_per_pass"] =
      static_cast<double>(sink.contacts) / static_cast<double>(state.iterations());
  state.counters["depth_checksum"] = sink.depth_sum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NarrowPhaseMixedPrimitives)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
