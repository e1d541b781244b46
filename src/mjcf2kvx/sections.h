#pragma once
// Tendon, actuator and equality sections of the MJCF compile (internal).

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common-compiler/file_reader.h"
#include "mjcf2kvx/convert.h"

namespace mjcf2kvx {

// What the actuator conversions look up about their targets.
struct ActuatorTables {
  std::map<std::string, bsd::Range, std::less<>> joint_limits;  // limited named joints
  std::set<std::string, std::less<>> floating_bases;            // named free joints of roots
  std::set<std::string, std::less<>> ball_joints;
  std::map<std::string, bsd::Range, std::less<>> tendon_limits;  // limited named tendons
};

// Where asset files are looked for.
struct AssetContext {
  common_compiler::AssetReader& reader;
  std::filesystem::path model_dir;         // the directory of the document
  std::optional<std::string> mesh_dir;     // meshdir, else assetdir
  std::optional<std::string> texture_dir;  // texturedir, else assetdir
  std::optional<std::string> splat_dir;    // assetdir
  bool compress = false;                   // the compiler's compress, for every texture
};
Result<bsd::AssetSpecs> compile_assets(const std::vector<mj::Asset>& blocks,
                                       const AssetContext& ctx);

ActuatorTables joint_tables(const bsd::Hierarchy& h);

// Also fills `tables.tendon_limits`.
Result<std::vector<bsd::JointTendon>> compile_tendons(const std::vector<mj::Tendon>& sections,
                                                      const MjcfCompileSettings& s,
                                                      ActuatorTables& tables);
Result<std::vector<bsd::Actuator>> compile_actuators(const std::vector<mj::Actuator>& sections,
                                                     const ActuatorTables& tables,
                                                     const MjcfCompileSettings& s);
std::pair<bsd::Visual, bsd::FreeCamera> compile_visual(const std::vector<mj::Visual>& sections);
// The lidar assets of every `asset` block by name, the first of a name.
using LidarAssetTable = std::map<std::string, const mj::LidarAsset*, std::less<>>;
Result<bsd::SensorSet> compile_sensors(const std::vector<mj::SensorSet>& sections,
                                       const LidarAssetTable& lidar_assets);
Result<bsd::EqualityConstraintSet> compile_equalities(const std::vector<mj::EqualitySet>& sections);

}  // namespace mjcf2kvx
