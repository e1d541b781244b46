// The load road and the step's own bookkeeping.
//
// BM_HumanoidRead / BM_HumanoidValidate / BM_HumanoidLoad /
// BM_HumanoidCompile / BM_HumanoidLoadModel: the capsule humanoid of the
// shared scene library as a kvx JSON file: reading and parsing the file,
// checking the parsed world, the whole load (read, parse, path resolution,
// checks), compiling the loaded world, and file to model. Target: read +
// validate + compile under 20 ms together.
//
// BM_StepTimed against BM_StepBare: one world's step with its FrameData
// bookkeeping against the same workspace checkout and graph run without it,
// on a model whose graph has almost nothing to do, so the difference is the
// step's bookkeeping (timing, profiler span and step scope). Target: the
// timing under 100 ns per step, measured alone by BM_StepTimingCost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavel-utils/profiler/profiler.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_model.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/kvx_scenes.h"
#include "kavelune/testing/step_models.h"
#include "kvx-loader/document.h"
#include "kvx-loader/reader.h"

namespace fs = std::filesystem;

namespace {

// The scene file in a directory of its own, removed at exit.
struct SceneDir {
  fs::path dir = fs::temp_directory_path() / ("kavelune_bench_" + std::to_string(::getpid()));
  fs::path file = kavelune::testing::write_scene_file(dir, "humanoid.kvx.json",
                                                      kavelune::testing::kvx_humanoid_json());
  ~SceneDir() { fs::remove_all(dir); }
};

const fs::path& humanoid_file() {
  static const SceneDir scene;
  return scene.file;
}

void BM_HumanoidRead(benchmark::State& state) {
  auto& reader = common_compiler::file_asset_reader();
  for (auto _ : state) {
    auto bytes = reader.read(humanoid_file());
    auto doc = kvx_loader::load_kvx_json_by_name(*bytes, humanoid_file());
    if (!doc) state.SkipWithError(doc.error().text().c_str());
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_HumanoidRead)->Unit(benchmark::kMicrosecond);

void BM_HumanoidValidate(benchmark::State& state) {
  auto world = kavelune::load_world_from_file(humanoid_file());
  if (!world) {
    state.SkipWithError(world.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto r = kvx_loader::validate_loaded_world(*world);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HumanoidValidate)->Unit(benchmark::kMicrosecond);

void BM_HumanoidLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto world = kavelune::load_world_from_file(humanoid_file());
    if (!world) state.SkipWithError(world.error().text().c_str());
    benchmark::DoNotOptimize(world);
  }
}
BENCHMARK(BM_HumanoidLoad)->Unit(benchmark::kMicrosecond);

void BM_HumanoidCompile(benchmark::State& state) {
  auto world = kavelune::load_world_from_file(humanoid_file());
  if (!world) {
    state.SkipWithError(world.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto model = kavelune::compile_model(*world);
    if (!model) state.SkipWithError(model.error().message().c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_HumanoidCompile)->Unit(benchmark::kMicrosecond);

void BM_HumanoidLoadModel(benchmark::State& state) {
  for (auto _ : state) {
    auto model = kavelune::load_model_from_file(humanoid_file());
    if (!model) state.SkipWithError(model.error().text().c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_HumanoidLoadModel)->Unit(benchmark::kMicrosecond);

void BM_StepTimed(benchmark::State& state) {
  kavelune_core::AnySet model = kavelune::testing::make_step_model("world");
  kavelune_core::AnySet world = kavelune_core::model::new_world_data(model);
  for (auto _ : state) kavelune::step_world(model, world);
}
BENCHMARK(BM_StepTimed);

void BM_StepBare(benchmark::State& state) {
  kavelune_core::AnySet model = kavelune::testing::make_step_model("world");
  kavelune_core::AnySet world = kavelune_core::model::new_world_data(model);
  for (auto _ : state) {
    auto ws = kavelune::checkout_workspace(kavel_utils::object_pool_slot(), model);
    kavelune_core::RunContext ctx{model, world, ws->set};
    model.get<kavelune_hl::Pipelines>().step.run(ctx);
  }
}
BENCHMARK(BM_StepBare);

// The step timing alone, measured side by side in one loop so that a shared
// machine's drift cancels: each iteration steps two equal worlds in
// alternating order, one through step_world and one through everything
// step_world does except its FrameData bookkeeping (workspace checkout,
// profiler span and step scope, graph run); "timing_ns" is the mean
// difference.
void BM_StepTimingCost(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  kavelune_core::AnySet model = kavelune::testing::make_step_model("world");
  kavelune_core::AnySet bare = kavelune_core::model::new_world_data(model);
  kavelune_core::AnySet timed = kavelune_core::model::new_world_data(model);
  auto run_bare = [&] {
    auto ws = kavelune::checkout_workspace(kavel_utils::object_pool_slot(), model);
    const auto span = kavel_utils::profiler::ProfileSpan::start("sim_step");
    const kavel_utils::profiler::StepScope scope;
    kavelune_core::RunContext ctx{model, bare, ws->set};
    model.get<kavelune_hl::Pipelines>().step.run(ctx);
  };
  double bare_ns = 0, timed_ns = 0;
  bool bare_first = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (bare_first) {
      run_bare();
    } else {
      kavelune::step_world(model, timed);
    }
    const auto t1 = Clock::now();
    if (bare_first) {
      kavelune::step_world(model, timed);
    } else {
      run_bare();
    }
    const auto t2 = Clock::now();
    const double first = std::chrono::duration<double, std::nano>(t1 - t0).count();
    const double second = std::chrono::duration<double, std::nano>(t2 - t1).count();
    bare_ns += bare_first ? first : second;
    timed_ns += bare_first ? second : first;
    bare_first = !bare_first;
  }
  const double n = double(state.iterations());
  state.counters["bare_ns"] = bare_ns / n;
  state.counters["timed_ns"] = timed_ns / n;
  state.counters["timing_ns"] = (timed_ns - bare_ns) / n;
}
BENCHMARK(BM_StepTimingCost);

}  // namespace

BENCHMARK_MAIN();
