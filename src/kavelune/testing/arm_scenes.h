#pragma once
// The seven-hinge arm of the shared scene library, described once as a
// joint-frame table. The same table writes the kvx JSON scenes "arm7" and
// "arm7_wall" and, in tests and benchmarks that compare with an outside
// kinematics library, builds that library's chain, so the two can never
// drift apart.
//
// Each entry places a link in its parent's frame (translation, then a
// rotation quaternion), hinges it about `axis` (link frame) within
// [lower, upper] and carries a capsule of radius 0.04 from the link origin
// to the next link's origin (the tool point for the last link). Every joint
// has a gear-1 motor, so a control value is a joint torque in N m.

#include <array>
#include <span>
#include <string>

namespace kavelune::testing {

struct ArmJointFrame {
  const char* name;                   // link name; its joint is name + "_joint"
  std::array<double, 3> translation;  // in the parent link's frame, m
  std::array<double, 4> rotation;     // x, y, z, w, in the parent link's frame
  std::array<double, 3> axis;         // hinge axis in the link frame
  double lower, upper;                // joint limits, rad
};

// The seven joints, base first; the first link hangs from the world.
std::span<const ArmJointFrame> arm7_joint_frames();
// The tool point in the last link's frame (the capsule of the last link ends
// there).
std::array<double, 3> arm7_tool_offset();
inline constexpr double kArm7CapsuleRadius = 0.04;

// Options of the arm scenes. The wall variant adds a table top under the
// arm's reach and a box wall standing on it between y < 0 and y > 0 in front
// of the arm (x from 0.35 to 0.65 m, up to 0.8 m).
struct ArmSceneOptions {
  bool wall = false;
  double wall_margin = 0.03;  // contact margin of the table and wall geoms, m
  // Filter fixtures: links 5 to 7 form one self-collision group, the wall's
  // mask misses link 3's, and links 2 and 6 are an ignored pair.
  bool filters = false;
  // A free 0.1 m cube "payload" resting on the table at (0.6, -0.35) and a
  // mocap sphere "marker" above the base (for attach and exclude fixtures).
  bool payload = false;
  double timestep = 0.002;
};

std::string kvx_arm_json(const ArmSceneOptions& options);
// "arm7": the arm alone, gravity on, time step 0.002 s.
inline std::string kvx_arm7_json() {
  return kvx_arm_json({});
}
// "arm7_wall": the arm with table and wall, both with a 3 cm margin.
inline std::string kvx_arm7_wall_json(double wall_margin = 0.03) {
  return kvx_arm_json({.wall = true, .wall_margin = wall_margin});
}

}  // namespace kavelune::testing
