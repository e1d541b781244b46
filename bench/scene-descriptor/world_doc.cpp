#include "world_doc.h"

#include "fmt/format.h"

namespace scene_bench {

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

static void add_link(const brevant_scene_descriptor::Link& link, Checksum& sum) {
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
static void add_link(const nlohmann::json& link, Checksum& sum) {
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

}  // namespace scene_bench
