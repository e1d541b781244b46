// The 10 MB world in every MessagePack form the test writer makes.
//
// BM_World10MBForms reads it as JSON and in each form (keys by name, by
// position, records as arrays with packed meshes; fields at their default
// left out as the JSON text leaves them out), beside nlohmann's
// json::from_msgpack and msgpack-cxx's unpack of the by-name bytes (both
// build a tree only). It reports ms, MB/s and bytes of each form and one
// checksum per reader. Targets: by name at most 60 % of the JSON time, arrays
// at most 40 %, both 3x faster than nlohmann's from_msgpack.
// BM_World10MBOneForm times one form (for profiles); BM_PackedMesh reads one
// large packed mesh: above 1 GB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/writer.h"
#include "msgpack_cxx_reference.h"
#include "world_doc.h"

namespace {

using namespace scene_bench;

void BM_World10MBForms(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  namespace bsd = brevant_scene_descriptor;
  using bsd::testing::RecordForm;
  const std::string& doc = world_json_10mb();
  const auto world = bsd::parse_world_json(doc);
  if (!world) {
    state.SkipWithError(world.error().text().c_str());
    return;
  }
  struct Form {
    const char* name;
    std::vector<std::uint8_t> bytes;
    double seconds = 0;
    Checksum sum{};
  };
  std::vector<Form> forms;
  // Fields at their default are left out, as the JSON text leaves them out.
  forms.push_back(
      {"name", bsd::testing::to_msgpack(*world, {RecordForm::ByName, false, false, true})});
  forms.push_back(
      {"position", bsd::testing::to_msgpack(*world, {RecordForm::ByPosition, true, false, true})});
  forms.push_back(
      {"arrays", bsd::testing::to_msgpack(*world, {RecordForm::Arrays, false, true, true})});
  const auto& by_name = forms[0].bytes;
  double json_s = 0, nlohmann_s = 0, cxx_s = 0;
  Checksum json_sum, nlohmann_sum, cxx_sum;
  auto seconds = [](auto t0, auto t1) { return std::chrono::duration<double>(t1 - t0).count(); };
  // Each reader's result is released before the next reader runs, outside
  // the timed part: only building the result is timed.
  for (auto _ : state) {
    double iteration_s = 0;
    {
      auto t0 = Clock::now();
      auto w = bsd::parse_world_json(doc);
      auto t1 = Clock::now();
      iteration_s = seconds(t0, t1);
      json_s += iteration_s;
      json_sum = checksum(*w);
    }
    for (Form& f : forms) {
      auto t0 = Clock::now();
      auto r = bsd::read_world_msgpack(f.bytes);
      auto t1 = Clock::now();
      if (!r) {
        state.SkipWithError(r.error().message.c_str());
        return;
      }
      f.seconds += seconds(t0, t1);
      f.sum = checksum(*r);
    }
    {
      auto t0 = Clock::now();
      auto j = nlohmann::json::from_msgpack(by_name);
      auto t1 = Clock::now();
      nlohmann_s += seconds(t0, t1);
      nlohmann_sum = checksum(j);
    }
    {
      const MsgpackCxxRead r = msgpack_cxx_unpack(by_name);
      cxx_s += r.seconds;
      cxx_sum = {r.geoms, r.position_sum};
    }
    state.SetIterationTime(iteration_s);
  }
  const double n = static_cast<double>(state.iterations());
  auto ms = [&](double s) { return 1e3 * s / n; };
  state.counters["json_ms"] = ms(json_s);
  state.counters["json_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.counters["json_MBps"] = static_cast<double>(doc.size()) / 1e6 * n / json_s;
  state.counters["json_geoms"] = json_sum.geoms;
  state.counters["json_pos_sum"] = json_sum.position_sum;
  for (const Form& f : forms) {
    const std::string k = f.name;
    const double mb = static_cast<double>(f.bytes.size()) / 1e6;
    state.counters[k + "_ms"] = ms(f.seconds);
    state.counters[k + "_MB"] = mb;
    state.counters[k + "_MBps"] = mb * n / f.seconds;
    state.counters[k + "_of_json"] = f.seconds / json_s;
    state.counters[k + "_vs_nlohmann"] = nlohmann_s / f.seconds;
    state.counters[k + "_geoms"] = f.sum.geoms;
    state.counters[k + "_pos_sum"] = f.sum.position_sum;
  }
  state.counters["nlohmann_ms"] = ms(nlohmann_s);
  state.counters["nlohmann_geoms"] = nlohmann_sum.geoms;
  state.counters["nlohmann_pos_sum"] = nlohmann_sum.position_sum;
  state.counters["msgpackcxx_ms"] = ms(cxx_s);
  state.counters["msgpackcxx_geoms"] = cxx_sum.geoms;
  state.counters["msgpackcxx_pos_sum"] = cxx_sum.position_sum;
}
BENCHMARK(BM_World10MBForms)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One form alone (for profiles): 0 JSON, 1 by name, 2 by position, 3 arrays.
void BM_World10MBOneForm(benchmark::State& state) {
  namespace bsd = brevant_scene_descriptor;
  using bsd::testing::RecordForm;
  const std::string& doc = world_json_10mb();
  static const auto world = bsd::parse_world_json(doc);
  static const std::vector<std::vector<std::uint8_t>> bytes = {
      {},
      bsd::testing::to_msgpack(*world, {RecordForm::ByName, false, false, true}),
      bsd::testing::to_msgpack(*world, {RecordForm::ByPosition, true, false, true}),
      bsd::testing::to_msgpack(*world, {RecordForm::Arrays, false, true, true}),
  };
  const auto form = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    if (form == 0) {
      benchmark::DoNotOptimize(bsd::parse_world_json(doc));
    } else {
      benchmark::DoNotOptimize(bsd::read_world_msgpack(bytes[form]));
    }
  }
  const std::size_t size = form == 0 ? doc.size() : bytes[form].size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_World10MBOneForm)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// One mesh of a million vertices (12 MB packed) in a by-name document.
void BM_PackedMesh(benchmark::State& state) {
  namespace bsd = brevant_scene_descriptor;
  static const std::vector<std::uint8_t> bytes = [] {
    bsd::World w;
    bsd::MeshData data;
    data.name = "big";
    data.vertices.resize(1 << 20);
    for (std::size_t i = 0; i < data.vertices.size(); ++i) {
      data.vertices[i] = bsd::Vec3f{{float(i), 0.5f, -1.0f}};
    }
    bsd::MeshAsset asset;
    asset.source.value.emplace<1>().data = std::move(data);
    w.assets.meshes.emplace("big", std::move(asset));
    return bsd::testing::to_msgpack(w, {bsd::testing::RecordForm::ByName, false, true});
  }();
  std::size_t vertices = 0;
  for (auto _ : state) {
    auto w = bsd::read_world_msgpack(bytes);
    if (!w) {
      state.SkipWithError(w.error().message.c_str());
      return;
    }
    vertices = std::get<1>(w->assets.meshes.at("big").source.value).data.vertices.size();
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["doc_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_PackedMesh)->Unit(benchmark::kMillisecond);

// Reference: a DOM parse of the same text by a general JSON library.
}  // namespace
