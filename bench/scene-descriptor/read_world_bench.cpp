// Reading a generated kvx world: JSON text and the same document as
// MessagePack. Goal: well under 50 ms per 1 MB JSON read. nlohmann-json's DOM
// parse of the same text is timed as a reference point (it builds a tree only).
//
// BM_WorldJson10MBAgainstNlohmann reads a 10 MB world with parse_world_json and
// with nlohmann's json::parse in the same run and reports MB/s of each, their
// ratio and a checksum of each result (geometry count, sum of geometry
// positions), so a reader that skips work cannot pass as a fast one.
// Target: above 150 MB/s and about 10x nlohmann. The binary forms are read in
// forms_bench.cpp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "world_doc.h"

namespace {

using namespace scene_bench;

void BM_WorldJson10MBAgainstNlohmann(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& doc = world_json_10mb();
  const double mb = static_cast<double>(doc.size()) / 1e6;
  double ours_s = 0, theirs_s = 0;
  Checksum ours, theirs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto w = brevant_scene_descriptor::parse_world_json(doc);
    const auto t1 = Clock::now();
    auto j = nlohmann::json::parse(doc);
    const auto t2 = Clock::now();
    if (!w) {
      state.SkipWithError(w.error().text().c_str());
      return;
    }
    ours = checksum(*w);
    theirs = checksum(j);
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    theirs_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["doc_MB"] = mb;
  state.counters["ours_MBps"] = mb * n / ours_s;
  state.counters["nlohmann_MBps"] = mb * n / theirs_s;
  state.counters["ratio"] = theirs_s / ours_s;
  state.counters["ours_geoms"] = ours.geoms;
  state.counters["nlohmann_geoms"] = theirs.geoms;
  state.counters["ours_pos_sum"] = ours.position_sum;
  state.counters["nlohmann_pos_sum"] = theirs.position_sum;
}
BENCHMARK(BM_WorldJson10MBAgainstNlohmann)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ReadWorldJson(benchmark::State& state) {
  const std::string& doc = world_json();
  std::size_t bodies = 0;
  for (auto _ : state) {
    auto w = brevant_scene_descriptor::parse_world_json(doc);
    if (!w) state.SkipWithError(w.error().text().c_str());
    bodies = w->hierarchy.bodies.size();
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["bodies"] = static_cast<double>(bodies);
  state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_ReadWorldJson)->Unit(benchmark::kMillisecond);

void BM_ReferenceNlohmannParse(benchmark::State& state) {
  const std::string& doc = world_json();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReferenceNlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
