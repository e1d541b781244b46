#pragma once
// Compiling URDF records into a kvx `World`: the pose, material and
// geometry conversions, the link tree, the transmissions and the world
// compiler that chains them.

#include <expected>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "urdf2kvx/error.h"
#include "urdf2kvx/records.h"

namespace urdf {

namespace bsd = brevant_scene_descriptor;

// A warning and the log target it goes out under.
struct Warning {
  std::string target;
  std::string text;
  bool operator==(const Warning&) const = default;
};

// Position and Rz(yaw) Ry(pitch) Rx(roll) of an origin, in 32 bits.
std::pair<bsd::Vec3f, bsd::Quatf> urdf_origin_to_pose(const Pose& pose);

// Registers the material (and its texture) in the catalogue; fails only on
// a colour component outside [0, 1].
std::expected<void, UrdfError> convert_urdf_material(const Material& m, bsd::AssetSpecs& assets);
bsd::Geometry convert_urdf_collision(const Collision& c, bsd::AssetSpecs& assets);
bsd::Geometry convert_urdf_visual(const Visual& v, bsd::AssetSpecs& assets);

using JointsByChild = std::map<std::string, Joint, std::less<>>;
using LinksByParent = std::map<std::string, std::vector<Link>, std::less<>>;

// Links below this many levels under a root are refused: nested kvx links
// are copied, printed and destroyed recursively further on.
inline constexpr std::size_t kMaxLinkDepth = 1000;

// The link conversion's running state: what it consumes and what it adds.
struct LinkTreeState {
  bsd::AssetSpecs& assets;
  JointsByChild& joints_by_child;
  LinksByParent& links_by_parent;
  std::vector<Warning>& warnings;
  std::set<std::string, std::less<>> velocity_limits{};  // joints whose velocity limit is ignored
};

// One URDF link with everything below it, children first, on an explicit
// stack (no recursion per level).
std::expected<bsd::Link, UrdfError> convert_link_tree(Link root, LinkTreeState& state);

struct TransmissionOutput {
  std::vector<bsd::Actuator> actuators;
  std::vector<std::string> warnings;
};
// Simple transmissions and default motors.
std::expected<TransmissionOutput, UrdfError> compile_urdf_transmissions(
    const std::vector<Joint>& joints, const std::vector<Transmission>& transmissions,
    const std::set<std::string, std::less<>>& compiled_joint_names);

struct CompiledUrdf {
  bsd::World world;
  std::vector<Warning> warnings;  // joint warnings, then the transmissions'
};
std::expected<CompiledUrdf, UrdfError> compile_urdf_world(Robot robot);

}  // namespace urdf
