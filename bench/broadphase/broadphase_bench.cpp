// Pair-search time per world step for N moving bodies (one box each, free
// links under the world) over a static floor, for each search. Bodies move
// every iteration so the hierarchy refits and the grid refills as in a step.
// The pair count is printed so a wrong result cannot pass as a fast one.

#include <benchmark/benchmark.h>

#include <random>

#include "kavelune-broadphase/testing/scene_fixture.h"

namespace kb = kavelune_broadphase;

namespace {

struct Scene {
  kb::BroadPhaseModel model;
  std::vector<kb::NodeTransform> transforms;
};

Scene make_scene(int n) {
  kb::testing::SceneBuilder b;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float side = std::sqrt(float(n)) * 1.2f;
  b.add_plane(0, 0.01f);
  b.add_box(0, kb::Vec3f(side, side, 0.1f), kb::Vec3f(side / 2, side / 2, -0.1f));
  for (int i = 0; i < n; ++i) {
    const auto l = b.add_link(0, kb::Vec3f(u(rng) * side, u(rng) * side, u(rng) * 2.0f));
    b.add_box(l, kb::Vec3f::Constant(0.3f));
  }
  return {b.build(), b.transforms()};
}

template <class Search>
void run(benchmark::State& state, const Search& search) {
  Scene s = make_scene(int(state.range(0)));
  kb::testing::Runner r;
  std::size_t pairs = 0;
  int tick = 0;
  for (auto _ : state) {
    const float dz = (tick++ & 1) ? 0.01f : -0.01f;
    for (std::size_t i = 1; i < s.transforms.size(); ++i) s.transforms[i].r.z() += dz;
    pairs = r.run(search, s.model, s.transforms).size();
    benchmark::DoNotOptimize(r.pairs.data());
  }
  state.counters["pairs"] = double(pairs);
}

void BM_Bvh(benchmark::State& state) {
  run(state, kb::BvhBroadPhase{kb::BvhFilterSet{}});
}
void BM_Grid(benchmark::State& state) {
  run(state, kb::GridBroadPhase{kb::PairFilter{}});
}
void BM_BruteForce(benchmark::State& state) {
  run(state, kb::BruteForceBroadPhase{kb::PairFilter{}});
}

}  // namespace

BENCHMARK(BM_Bvh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grid)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
