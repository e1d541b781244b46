// Reading a generated kvx world: JSON text and the same document as
// MessagePack. Goal: well under 50 ms per 1 MB JSON read. nlohmann-json's DOM
// parse of the same text is timed as a reference point (it builds a tree only).
//
// BM_World10MBForms reads the 10 MB world as JSON and in each MessagePack form
// the test writer makes (keys by name, by position, records as arrays with
// packed meshes), beside nlohmann's json::from_msgpack and msgpack-cxx's
// unpack of the by-name bytes (both build a tree only). It reports ms, MB/s
// and bytes of each form and one checksum per reader. Targets: by name at
// most 60 % of the JSON time, arrays at most 40 %, both 3x faster than
// nlohmann's from_msgpack. BM_PackedMesh reads one large packed mesh: above
// 1 GB/s.
//
// BM_WorldJson10MBAgainstNlohmann reads a 10 MB world with parse_world_json and
// with nlohmann's json::parse in the same run and reports MB/s of each, their
// ratio and a checksum of each result (geometry count, sum of geometry
// positions), so a reader that skips work cannot pass as a fast one.
// Target: above 150 MB/s and about 10x nlohmann.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/writer.h"
#include "fmt/format.h"
#include "msgpack_cxx_reference.h"

namespace {

// A robot-like world: bodies with link chains, joints, geometries and sites,
// materials, in-document meshes, actuators and sensors.
std::string make_world(std::size_t target_bytes) {
  std::string bodies, materials, meshes, actuators, sensors;
  std::size_t i = 0;
  auto size = [&] { return bodies.size() + materials.size() + meshes.size() + actuators.size(); };
  while (size() < target_bytes) {
    std::string link = "{}";
    for (int depth = 0; depth < 4; ++depth) {
      link = fmt::format(
          R"({{"name": "link_{0}_{1}", "local_translation": [0.0, 0.0, 0.25], "local_rotation": [0.0, 0.0, 0.0, 1.0],
  "inertial": {{"mass": 1.5, "diag_inertia": [0.01, 0.02, 0.03]}},
  "joints": [{{"name": "joint_{0}_{1}", "type_": "Revolute", "axis": [0, 0, 1], "armature": 0.01,
              "pos_limit": {{"lower": -1.57, "upper": 1.57}}, "friction_loss": 0.1}}],
  "geoms": [{{"name": "geom_{0}_{1}", "shape": "Capsule", "size": [0.05, 0.2, 0.0], "position": [0, 0, 0.1],
             "visual": {{"material": "mat_{0}", "color": [0.5, 0.5, 0.5, 1.0], "group": 1}}}}],
  "sites": [{{"name": "site_{0}_{1}", "position": [0, 0, 0.2], "orientation": [0, 0, 0, 1], "shape": "Sphere",
             "group": 0, "rgba": [1, 0, 0, 1], "size": [0.01, 0.01, 0.01]}}],
  "children": [{2}]}})",
          i, depth, link);
    }
    bodies += fmt::format(
        R"({}{{"link": {}, "free": {{"name": "free_{}", "friction_loss": 0.0, "armature": 0.0}}}})",
        i ? ", " : "", link, i);
    materials += fmt::format(
        R"({}"mat_{}": {{"color": [0.8, 0.2, 0.2, 1.0], "metallic": 0.1, "roughness": 0.7}})",
        i ? ", " : "", i);
    std::string verts;
    for (int v = 0; v < 24; ++v) verts += fmt::format("{}[{}.5, 0.25, -1.125]", v ? ", " : "", v);
    meshes += fmt::format(
        R"({}"mesh_{}": {{"source": {{"Buffer": {{"data": {{"vertices": [{}], "triangles": [[0, 1, 2], [2, 3, 0]],
  "texcoord": null, "normal": null, "tangents": null, "name": "mesh_{}"}}}}}}, "collision_cooking": "ConvexDecomposition"}})",
        i ? ", " : "", i, verts, i);
    actuators += fmt::format(
        R"({}{{"name": "act_{}", "actuator_type": {{"Position": {{"kp": 100.0, "damping_value": 1.0, "damping_type": "Kv", "timeconst": 0.0}}}},
  "target": {{"Joint": "joint_{}_0"}}, "ctrlrange": {{"lower": -1, "upper": 1}}, "gear": [1, 0, 0, 0, 0, 0]}})",
        i ? ", " : "", i, i);
    sensors += fmt::format(R"({}{{"name": "js_{}", "joint": "joint_{}_0", "type_": "JointPos"}})",
                           i ? ", " : "", i, i);
    ++i;
  }
  return fmt::format(
      R"({{"name": "bench", "assets": {{"materials": {{{}}}, "meshes": {{{}}}}},
  "hierarchy": {{"bodies": [{}], "geoms": [{{"shape": "Plane", "size": [10, 10, 0]}}]}},
  "actuators": [{}],
  "sensors": {{"subtree": [], "frame": [], "joint": [{}], "touch": [], "contact": [], "lidar": []}}}})",
      materials, meshes, bodies, actuators, sensors);
}

const std::string& world_json() {
  static const std::string doc = make_world(1 << 20);
  return doc;
}

const std::string& world_json_10mb() {
  static const std::string doc = make_world(10 << 20);
  return doc;
}

struct Checksum {
  double geoms = 0;
  double position_sum = 0;
};

void add_link(const brevant_scene_descriptor::Link& link, Checksum& sum) {
  for (const auto& g : link.geoms) {
    sum.geoms += 1;
    for (float v : g.position.c) sum.position_sum += v;
  }
  for (const auto& child : link.children) add_link(child, sum);
}

Checksum checksum(const brevant_scene_descriptor::World& w) {
  Checksum sum;
  for (const auto& b : w.hierarchy.bodies) add_link(b.link, sum);
  brevant_scene_descriptor::Link world_link;
  world_link.geoms = w.hierarchy.geoms;
  add_link(world_link, sum);
  return sum;
}

// The same walk over the DOM; an absent position is the default origin, and
// numbers are narrowed to 32-bit floats as the reader stores them.
void add_link(const nlohmann::json& link, Checksum& sum) {
  if (auto g = link.find("geoms"); g != link.end()) {
    for (const auto& geom : *g) {
      sum.geoms += 1;
      if (auto p = geom.find("position"); p != geom.end()) {
        for (const auto& v : *p) sum.position_sum += static_cast<float>(v.get<double>());
      }
    }
  }
  if (auto c = link.find("children"); c != link.end()) {
    for (const auto& child : *c) add_link(child, sum);
  }
}

Checksum checksum(const nlohmann::json& w) {
  Checksum sum;
  const auto& h = w.at("hierarchy");
  for (const auto& b : h.at("bodies")) add_link(b.at("link"), sum);
  add_link(h, sum);
  return sum;
}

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
    Checksum sum;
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
void BM_ReferenceNlohmannParse(benchmark::State& state) {
  const std::string& doc = world_json();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReferenceNlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
