#pragma once
// The checks of a read and defaulted model: per-element value checks, the
// keyframe lengths, one name registry per kind of named element and the
// splat asset references. A check never changes the model; the first
// failure is the result, a `Validation` error whose message ends with the
// source tag of the element concerned.

#include <expected>
#include <span>

#include "mjcf-parser/error.h"
#include "mjcf-parser/model/root.h"

namespace mjcf_parser {

using Check = std::expected<void, MjcfError>;

// All checks in their fixed order; `defaults` are the top-level `default`
// elements as read (their name check runs first).
Check check_mjcf_model(const Mujoco& model, std::span<const DefaultClass> defaults);

Check validate_mjcf_asset(const Asset& asset);
Check validate_mjcf_worldbody(const Body& world);
Check validate_mjcf_body_child(const BodyChild& node);
Check validate_mjcf_inertial(const Inertia& inertial);
Check validate_mjcf_joint(const Joint& joint);
Check validate_mjcf_geom(const Geom& geom);
Check validate_mjcf_site(const Site& site);
Check validate_mjcf_light(const Light& light);
Check validate_mjcf_gsplat(const GaussianSplat& splat);
Check validate_mjcf_actuator_item(const ActuatorItem& item);
Check validate_mjcf_connect(const EqualityConnect& c);
Check validate_mjcf_weld(const EqualityWeld& w);
Check validate_mjcf_visual(const Visual& v);
Check validate_mjcf_sensor_set(const SensorSet& s);
Check validate_mjcf_sensor_sections(std::span<const SensorSet> sections);
Check validate_mjcf_lidar_asset(const LidarAsset& l);

// The asset names the registries and the compiler use: `name`, else the
// stem of `file` (textures and height fields: else the empty text). A file
// without a last name component fails "invalid file <file>".
std::expected<std::string, MjcfError> mjcf_mesh_asset_name(const Mesh& m);
std::expected<std::string, MjcfError> mjcf_texture_asset_name(const Texture& t);
std::expected<std::string, MjcfError> mjcf_hfield_asset_name(const HField& h);

// The top-level children of every `worldbody`, in document order: the
// starting stack of the body-tree walks.
std::vector<const BodyChild*> collect_mjcf_worldbody_children(std::span<const WorldBody> worlds);

std::uint64_t count_mjcf_qpos(const BodyChild& node);
std::uint64_t count_mjcf_qvel(const BodyChild& node);

}  // namespace mjcf_parser
