#pragma once
// The shared tables of one USD conversion and the records the steps read.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "brevant-usd-scene/geometry.h"
#include "brevant-usd-scene/scan.h"
#include "usd2kvx/diagnostic.h"

namespace usd2kvx {

namespace bsd = brevant_scene_descriptor;
namespace bus = brevant_usd_scene;

template <class T>
using Result = std::expected<T, std::string>;

// The one order of every list the converter walks: prim paths compared byte
// by byte, a prefix before its extensions, stable among equals.
inline bool usd_path_less(const std::string& a, const std::string& b) {
  return std::string_view(a) < std::string_view(b);
}
template <class T, class Key>
void sort_by_path(std::vector<T>& v, Key key) {
  std::stable_sort(v.begin(), v.end(),
                   [&](const T& a, const T& b) { return usd_path_less(key(a), key(b)); });
}

// An insertion-ordered set.
template <class T, class Hash = std::hash<T>>
struct OrderedSet {
  std::vector<T> items;
  std::unordered_set<T, Hash> index;
  bool insert(T v) {
    if (!index.insert(v).second) return false;
    items.push_back(std::move(v));
    return true;
  }
  bool contains(const T& v) const { return index.contains(v); }
};
struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const {
    return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
  }
};

// The converter's view of a material prim: UsdPhysics defaults applied and
// the surface classified.
struct UsdAssetText {
  std::string authored;
  std::string anchored;                 // against the stage file
  std::optional<std::string> resolved;  // against the layer that authored it
};
struct UsdMaterialRecord {
  enum class Surface { ConstantColor, Other, None };
  Surface surface_kind = Surface::None;
  std::array<double, 3> diffuse_color{};
  std::string name_path;
  std::optional<std::string> surface_ref;
  std::optional<UsdAssetText> texture;
  std::optional<UsdAssetText> mdl;
  std::optional<std::string> mdl_sub_identifier;
  std::optional<bus::UsdPhysicsMaterial> physics;
  std::string prim_path;
};

enum class TreeKind : std::uint8_t { Revolute, Prismatic, Spherical, Fixed };

struct UsdJointMotion {
  TreeKind kind = TreeKind::Fixed;
  std::optional<std::string> drive_type;
  std::optional<float> lower_limit, upper_limit, max_force, damping, stiffness;
  std::array<float, 3> axis{};
};

struct UsdJointDescription {
  std::string name;
  std::optional<std::string> parent;
  bool reversed = false;
  UsdJointMotion motion;          // kind Fixed: no joint
  std::array<float, 3> anchor{};  // the child side's joint-frame position
};

struct UsdConversionContext {
  OrderedSet<std::string> rigid_body_paths;
  std::unordered_map<std::string, bus::UsdRigidBody> rigid_bodies;
  std::unordered_set<std::string> kinematic_bodies;
  OrderedSet<std::pair<std::string, std::string>, PairHash> filtered_pairs;
  std::map<std::string, bus::UsdArticulationRoot> articulations;
  std::unordered_map<std::string, std::string> articulation_root_bodies;
  std::unordered_map<std::string, std::string> generic_joint_bodies;
  std::unordered_map<std::string, UsdJointDescription> joint_descriptions;
  std::unordered_map<std::string, std::vector<std::string>> child_bodies;
  std::vector<bsd::Actuator> actuators;
  std::vector<bsd::EqualityWeld> equality_welds;
  bsd::AssetSpecs assets;
  std::map<std::string, std::string> material_names;
  std::map<std::string, bus::UsdPhysicsMaterial> physics_materials;
  std::unordered_map<std::string, std::vector<bsd::Geometry>> body_geoms;
  std::vector<bsd::Geometry> world_geoms;
  // The link-tree build asks for every link's articulation once the joints
  // are in; answers are kept so a deep chain is walked once, not per link.
  mutable std::unordered_map<std::string, const bus::UsdArticulationRoot*> link_articulations;
};

void insert_usd_articulation(UsdConversionContext& cx, bus::UsdArticulationRoot a);
void add_usd_filtered_pair(UsdConversionContext& cx, const std::string& a, const std::string& b);
const bus::UsdArticulationRoot* find_usd_link_articulation(const UsdConversionContext& cx,
                                                           std::string path);

// Poses, rotation [i, j, k, w].
struct UsdPrimPose {
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> translation{};
  std::array<float, 3> scale{1, 1, 1};
};
Result<UsdPrimPose> usd_prim_world_pose(const bus::UsdSceneStage& s, const std::string& path);
Result<UsdPrimPose> usd_prim_relative_pose(const bus::UsdSceneStage& s, const std::string& a,
                                           const std::optional<std::string>& b);
std::optional<std::string> nearest_listed_usd_ancestor(std::string path,
                                                       const OrderedSet<std::string>& listed);
void apply_usd_link_body_flags(const UsdConversionContext& cx, const std::string& path,
                               bsd::Link& link);

// Quaternion helpers, [i, j, k, w].
std::array<float, 4> quat_mul(const std::array<float, 4>& a, const std::array<float, 4>& b);
std::array<float, 4> quat_conj(const std::array<float, 4>& q);
std::array<float, 3> quat_rotate(const std::array<float, 4>& q, const std::array<float, 3>& v);

// The steps, in driver order.
Result<void> convert_usd_mass_and_filters(
    std::vector<std::pair<std::string, bus::UsdRigidBody>> bodies, UsdConversionContext& cx,
    UsdDiag& diag);
Result<void> convert_usd_joints(const std::string& source, std::vector<bus::UsdJoint> joints,
                                UsdConversionContext& cx, UsdDiag& diag);
Result<void> convert_usd_materials(std::vector<UsdMaterialRecord> materials,
                                   UsdConversionContext& cx);
Result<void> convert_usd_geometry(const bus::UsdSceneStage& s, std::vector<bus::UsdGeometry> geoms,
                                  UsdConversionContext& cx, UsdDiag& diag);
void retain_usd_link_filtered_pairs(UsdConversionContext& cx, UsdDiag& diag);
void convert_usd_physics_scene(const bus::UsdStageScan& scan, bsd::World& world);
Result<std::vector<bsd::Body>> build_usd_bodies(const bus::UsdSceneStage& s,
                                                const UsdConversionContext& cx);

// Materials and meshes, exposed for their tests.
UsdMaterialRecord to_usd_material_record(const bus::UsdMaterial& m);
struct UsdMdlResult {
  std::optional<std::string> texture_path;
  std::optional<std::array<float, 3>> color;
};
Result<std::optional<UsdMdlResult>> read_usd_mdl_material(const UsdMaterialRecord& record);
std::optional<std::pair<bool, std::string>> find_usd_mdl_material_call(const std::string& text,
                                                                       std::size_t start);
std::string strip_usd_mdl_comments(const std::string& text);

struct UsdSourceMesh {
  bsd::MeshData data;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> face_ranges;
};
Result<UsdSourceMesh> triangulate_usd_mesh(const bus::UsdMesh& mesh, const std::string& name);
Result<std::vector<std::uint64_t>> check_usd_geom_subsets(
    const UsdSourceMesh& mesh, const std::vector<const bus::UsdMaterialSubset*>& subsets,
    const std::string& name);
Result<bsd::MeshData> extract_usd_submesh(const UsdSourceMesh& mesh,
                                          const std::vector<std::uint64_t>& faces,
                                          const std::string& asset_name, const std::string& name);
bsd::PhysicsMaterial build_usd_physics_material(const UsdConversionContext& cx,
                                                const bus::UsdGeometry& g, bool colliding);

}  // namespace usd2kvx
