// Reading a generated ~1 MB kvx world: JSON text and the same document as
// MessagePack. Goal: well under 50 ms per JSON read. nlohmann-json's DOM parse
// of the same text is timed as a reference point (it builds a tree only).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "fmt/format.h"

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

void BM_ReadWorldMsgpack(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes =
      nlohmann::json::to_msgpack(nlohmann::json::parse(world_json()));
  for (auto _ : state) {
    auto w = brevant_scene_descriptor::read_world_msgpack(bytes);
    if (!w) state.SkipWithError(w.error().message.c_str());
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadWorldMsgpack)->Unit(benchmark::kMillisecond);

// Reference: a DOM parse of the same text by a general JSON library.
void BM_ReferenceNlohmannParse(benchmark::State& state) {
  const std::string& doc = world_json();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReferenceNlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
