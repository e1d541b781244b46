#include "kavelune/testing/kvx_scenes.h"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <vector>

namespace kavelune::testing {
namespace {

constexpr const char* kGround =
    R"({"name":"ground","shape":"InfinitePlane","size":[0,0,0],"inertial":{"mass":0}})";

std::string free_box(const std::string& name, double z) {
  return fmt::format(
      R"({{"free":{{"friction_loss":0,"armature":0}},"link":{{"name":"{0}","local_translation":[0,0,{1}],)"
      R"("geoms":[{{"name":"{0}_geom","shape":"Box","size":[0.1,0.1,0.1],)"
      R"("inertial":{{"mass":1,"diag_inertia":[0.00667,0.00667,0.00667]}}}}]}}}})",
      name, z);
}

// One capsule segment along -Z of `len` m and its hinge about `axis`.
struct Segment {
  std::string name;
  double x, y, z;  // placement in the parent link
  std::array<int, 3> axis;
  double len;
  double lower, upper;
};

std::string segment_link(const Segment& s, const std::string& children) {
  const double mass = 4.0 * s.len;
  return fmt::format(
      R"({{"name":"{0}","local_translation":[{1},{2},{3}],)"
      R"("joints":[{{"name":"{0}_joint","type_":"Revolute","axis":[{4},{5},{6}],)"
      R"("pos_limit":{{"lower":{7},"upper":{8}}},"armature":0.01}}],)"
      R"("geoms":[{{"name":"{0}_geom","shape":"Capsule","size":[0.04,{9},0],"position":[0,0,{10}],)"
      R"("inertial":{{"mass":{11},"pos":[0,0,{10}],"diag_inertia":[{12},{12},{13}]}}}}],)"
      R"("children":[{14}]}})",
      s.name, s.x, s.y, s.z, s.axis[0], s.axis[1], s.axis[2], s.lower, s.upper, s.len / 2,
      -s.len / 2, mass, mass * s.len * s.len / 12.0, mass * 0.04 * 0.04 / 2, children);
}

// A chain of segments, each the child of the one before.
std::string chain(const std::vector<Segment>& segs) {
  std::string inner;
  for (auto it = segs.rbegin(); it != segs.rend(); ++it) inner = segment_link(*it, inner);
  return inner;
}

}  // namespace

std::string kvx_pendulum_json(double length) {
  return fmt::format(
      R"({{"name":"pendulum","hierarchy":{{"bodies":[{{"link":{{)"
      R"("name":"bob","joints":[{{"name":"hinge","type_":"Revolute","axis":[0,1,0]}}],)"
      R"("geoms":[{{"name":"bob_geom","shape":"Sphere","size":[0.02,0,0],"position":[0,0,{0}],)"
      R"("inertial":{{"mass":1,"diag_inertia":[0.0001,0.0001,0.0001]}}}}]}}}}]}}}})",
      -length);
}

std::string kvx_box_on_plane_json() {
  return fmt::format(R"({{"name":"box_on_plane","hierarchy":{{"geoms":[{}],"bodies":[{}]}}}})",
                     kGround, free_box("box", 0.1));
}

std::string kvx_stack_json(int count) {
  std::string bodies;
  for (int i = 0; i < count; ++i) {
    if (i > 0) bodies += ",";
    bodies += free_box(fmt::format("box{}", i), 0.1 + 0.2 * i);
  }
  return fmt::format(R"({{"name":"stack","hierarchy":{{"geoms":[{}],"bodies":[{}]}}}})", kGround,
                     bodies);
}

std::string kvx_humanoid_json() {
  const std::string head =
      R"({"name":"head","local_translation":[0,0,0.3],"geoms":[{"name":"head_geom","shape":"Sphere",)"
      R"("size":[0.1,0,0],"inertial":{"mass":2,"diag_inertia":[0.008,0.008,0.008]}}]})";
  std::vector<std::string> limbs = {head};
  std::vector<std::string> joints;
  for (int side : {-1, 1}) {
    const std::string lr = side < 0 ? "right" : "left";
    const std::vector<Segment> arm = {
        {lr + "_upper_arm", 0, 0.2 * side, 0.2, {0, 1, 0}, 0.28, -1.5, 1.5},
        {lr + "_lower_arm", 0, 0, -0.28, {0, 1, 0}, 0.25, -2.5, 0}};
    const std::vector<Segment> leg = {
        {lr + "_thigh", 0, 0.1 * side, -0.3, {0, 1, 0}, 0.4, -1.5, 0.5},
        {lr + "_shin", 0, 0, -0.4, {0, 1, 0}, 0.4, 0, 2.5},
        {lr + "_foot", 0, 0, -0.4, {0, 1, 0}, 0.1, -0.8, 0.8}};
    limbs.push_back(chain(arm));
    limbs.push_back(chain(leg));
    for (const auto* segs : {&arm, &leg}) {
      for (const Segment& s : *segs) joints.push_back(s.name + "_joint");
    }
  }
  std::string children, actuators;
  for (const std::string& l : limbs) children += (children.empty() ? "" : ",") + l;
  for (const std::string& j : joints) {
    actuators +=
        fmt::format(R"({}{{"name":"{}_motor","actuator_type":"Motor","target":{{"Joint":"{}"}},)"
                    R"("ctrlrange":{{"lower":-1,"upper":1}},"gear":[50,0,0,0,0,0]}})",
                    actuators.empty() ? "" : ",", j, j);
  }
  return fmt::format(
      R"({{"name":"humanoid","hierarchy":{{"geoms":[{}],)"
      R"("bodies":[{{"free":{{"friction_loss":0,"armature":0}},"link":{{"name":"torso",)"
      R"("local_translation":[0,0,1.3],"geoms":[{{"name":"torso_geom","shape":"Capsule",)"
      R"("size":[0.1,0.15,0],"inertial":{{"mass":10,"diag_inertia":[0.12,0.12,0.05]}}}}],)"
      R"("children":[{}]}}}}]}},"actuators":[{}]}})",
      kGround, children, actuators);
}

std::filesystem::path write_scene_file(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& text) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path p = dir / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

}  // namespace kavelune::testing
