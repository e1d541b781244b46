// SDF cooking of tori (R 1, r 0.3) of 10,000 and 20,000 triangles on one
// core. Each case reports the cook time with the leaf count, the distance
// evaluations and the overlap tests, and a sum of the corner values, so a
// wrong or partial octree cannot pass as a fast one.
// Goal: under 1 s for the 10,000-triangle torus.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kavel-utils/fatal.h"
#include "kavelune-sdf-cooking/sdf_octree.h"
#include "kavelune-sdf-cooking/testing/meshes.h"

namespace {

using namespace kavelune_sdf_cooking;

void BM_CookTorus(benchmark::State& state) {
  const auto around = static_cast<std::uint32_t>(state.range(0));
  const testing::Mesh m = testing::torus(1.0f, 0.3f, around, 50);
  const SdfMeshView view{"torus", m.vertices,
                         std::span<const std::array<std::uint32_t, 3>>(m.triangles)};
  SdfBuildStats stats;
  std::size_t leaves = 0;
  double corner_sum = 0;
  for (auto _ : state) {
    stats = {};
    auto cooked = build_sdf_octree(view, std::nullopt, stats);
    if (!cooked) kavel_utils::fatal("{}", cooked.error().message());
    leaves = cooked->octree.leaves().size();
    corner_sum = 0;
    for (const SdfLeaf& l : cooked->octree.leaves()) {
      for (float c : l.payload) corner_sum += c;
    }
    benchmark::DoNotOptimize(cooked);
  }
  state.counters["triangles"] = double(m.triangles.size());
  state.counters["leaves"] = double(leaves);
  state.counters["distance_evals"] = double(stats.distance_evaluations);
  state.counters["overlap_tests"] = double(stats.overlap_tests);
  state.counters["corner_sum"] = corner_sum;
}
// 100 x 50 quads: 10,000 triangles; 200 x 50: 20,000.
BENCHMARK(BM_CookTorus)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
