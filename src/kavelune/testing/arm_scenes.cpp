#include "kavelune/testing/arm_scenes.h"

#include <fmt/format.h>

#include <cmath>

#include "kavelune/testing/kvx_text.h"

namespace kavelune::testing {
namespace {

// Alternating yaw and pitch hinges like a common seven-axis arm; link 5 is
// turned a quarter about its axis so that frames are not all parallel.
constexpr ArmJointFrame kArm7[] = {
    {"link1", {0, 0, 0.15}, {0, 0, 0, 1}, {0, 0, 1}, -2.9, 2.9},
    {"link2", {0, 0, 0.2}, {0, 0, 0, 1}, {0, 1, 0}, -2.0, 2.0},
    {"link3", {0, 0, 0.2}, {0, 0, 0, 1}, {0, 0, 1}, -2.9, 2.9},
    {"link4", {0, 0, 0.2}, {0, 0, 0, 1}, {0, 1, 0}, -2.0, 2.0},
    {"link5", {0, 0, 0.2}, {0, 0, 0.70710678118654752, 0.70710678118654752}, {0, 0, 1}, -2.9, 2.9},
    {"link6", {0, 0, 0.2}, {0, 0, 0, 1}, {0, 1, 0}, -2.0, 2.0},
    {"link7", {0, 0, 0.1}, {0, 0, 0, 1}, {0, 0, 1}, -3.0, 3.0},
};
constexpr std::array<double, 3> kTool = {0, 0, 0.08};

std::string vec(const std::array<double, 3>& v) {
  return fmt::format("[{},{},{}]", v[0], v[1], v[2]);
}

// Rotation taking +Z onto the unit direction d, as x, y, z, w.
std::array<double, 4> z_onto(const std::array<double, 3>& d) {
  const double c = d[2];
  if (c > 1 - 1e-12) return {0, 0, 0, 1};
  if (c < -1 + 1e-12) return {1, 0, 0, 0};
  // axis z x d, angle acos(c): half-angle form.
  const double ax = -d[1], ay = d[0];
  const double s = std::sqrt(ax * ax + ay * ay);
  const double h = std::acos(c) / 2;
  return {ax / s * std::sin(h), ay / s * std::sin(h), 0, std::cos(h)};
}

std::string capsule_geom(const std::string& name, const std::array<double, 3>& to,
                         const std::string& mask) {
  const double len = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
  const std::array<double, 3> d = {to[0] / len, to[1] / len, to[2] / len};
  const auto q = z_onto(d);
  const double mass = 4.0 * len;
  return fmt::format(
      R"({{"name":"{0}_geom","shape":"Capsule","size":[{1},{2},0],"position":[{3},{4},{5}],)"
      R"("orientation":[{6},{7},{8},{9}],{10})"
      R"("inertial":{{"mass":{11},"pos":[{3},{4},{5}],"diag_inertia":[{12},{12},{13}]}}}})",
      name, kArm7CapsuleRadius, len / 2, to[0] / 2, to[1] / 2, to[2] / 2, q[0], q[1], q[2], q[3],
      mask, mass, mass * len * len / 12.0 + 0.002, mass * 0.04 * 0.04 / 2 + 0.001);
}

std::string arm_links(const ArmSceneOptions& o, std::size_t i) {
  const ArmJointFrame& f = kArm7[i];
  const std::size_t n = std::size(kArm7);
  const std::array<double, 3> to = i + 1 < n ? kArm7[i + 1].translation : kTool;
  const std::string mask =
      o.filters && i == 2 ? R"("collision_mask":{"collide_group":2,"collide_with":2},)" : "";
  const std::string children = i + 1 < n ? arm_links(o, i + 1) : "";
  const bool group_root = o.filters && i == 4;
  return fmt::format(
      R"({{"name":"{0}","local_translation":{1},"local_rotation":[{2},{3},{4},{5}],{6})"
      R"("joints":[{{"name":"{0}_joint","type_":"Revolute","axis":{7},)"
      R"("pos_limit":{{"lower":{8},"upper":{9}}},"armature":0.01}}],)"
      R"("geoms":[{10}],"children":[{11}]}})",
      f.name, vec(f.translation), f.rotation[0], f.rotation[1], f.rotation[2], f.rotation[3],
      group_root ? R"("disable_self_collision":true,)" : "", vec(f.axis), f.lower, f.upper,
      capsule_geom(f.name, to, mask), children);
}

std::string box_geom(const char* name, const std::array<double, 3>& centre,
                     const std::array<double, 3>& half, double margin) {
  return fmt::format(
      R"({{"name":"{}","shape":"Box","size":{},"position":{},"margin":{},"inertial":{{"mass":0}}}})",
      name, vec(half), vec(centre), margin);
}

}  // namespace

std::span<const ArmJointFrame> arm7_joint_frames() {
  return kArm7;
}

std::array<double, 3> arm7_tool_offset() {
  return kTool;
}

std::string kvx_arm_json(const ArmSceneOptions& o) {
  std::string geoms;
  if (o.wall) {
    geoms = box_geom("table", {0.45, 0, -0.025}, {0.35, 0.5, 0.025}, o.wall_margin) + "," +
            box_geom("wall", {0.5, 0, 0.4}, {0.15, 0.02, 0.4}, o.wall_margin);
  }
  std::string actuators;
  for (const ArmJointFrame& f : kArm7) {
    actuators += fmt::format(
        R"({}{{"name":"{}_motor","actuator_type":"Motor","target":{{"Joint":"{}_joint"}},)"
        R"("gear":[1,0,0,0,0,0]}})",
        actuators.empty() ? "" : ",", f.name, f.name);
  }
  std::string bodies = fmt::format(R"({{"link":{}}})", arm_links(o, 0));
  if (o.payload) {
    bodies +=
        R"(,{"free":{"friction_loss":0,"armature":0},"link":{"name":"payload",)"
        R"("local_translation":[0.6,-0.35,0.05],"geoms":[{"name":"payload_geom","shape":"Box",)"
        R"("size":[0.05,0.05,0.05],"inertial":{"mass":0.5,"diag_inertia":[0.001,0.001,0.001]}}]}})"
        R"(,{"mocap":true,"link":{"name":"marker","local_translation":[0,0.6,0.8],)"
        R"("geoms":[{"name":"marker_geom","shape":"Sphere","size":[0.03,0,0],)"
        R"("inertial":{"mass":0.1,"diag_inertia":[0.0001,0.0001,0.0001]}}]}})";
  }
  const std::string hierarchy = fmt::format(R"({{"geoms":[{}],"bodies":[{}]}})", geoms, bodies);
  std::string extra =
      fmt::format(R"("name":"{}","actuators":[{}])", o.wall ? "arm7_wall" : "arm7", actuators);
  if (o.filters) extra += R"(,"collision_ignores":{"link_pairs":[["link2","link6"]]})";
  return world_json(hierarchy, o.timestep, extra);
}

}  // namespace kavelune::testing
