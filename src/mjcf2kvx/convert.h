#pragma once
// The conversions shared by the MJCF sections: orientations, force models,
// limits and the element converters of the body tree. Internal to mjcf2kvx;
// every failure is the message the load reports as a Compile error.

#include <array>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "mjcf-parser/model/root.h"
#include "mjcf2kvx/compile.h"

namespace mjcf2kvx {

namespace bsd = brevant_scene_descriptor;
namespace mj = mjcf_parser;

template <class T>
using Result = std::expected<T, std::string>;

// The five orientation forms of one element, as written.
struct OrientationAttrs {
  const std::optional<mj::Vec4>* quat = nullptr;
  const std::optional<mj::Vec3>* euler = nullptr;
  const std::optional<mj::Vec4>* axis_angle = nullptr;
  const std::optional<mj::Vec6>* xy_axes = nullptr;
  const std::optional<mj::Vec3>* z_axis = nullptr;
  const std::string* info = nullptr;  // the element's source tag, for messages
};
template <class E>
OrientationAttrs orientation_of(const E& e) {
  return {&e.quat, &e.euler, &e.axis_angle, &e.xy_axes, &e.z_axis, &e.info};
}

inline constexpr float kDegToRad = 0.017453292f;

// The first present form as a unit quaternion (x, y, z, w); the identity
// without any. A zero `quat`, a zero `axisangle` axis or zero or parallel
// `xyaxes` fail "<attribute> must not be zero <source tag>".
Result<bsd::Quatf> resolve_orientation(const OrientationAttrs& o, const MjcfCompileSettings& s);
// The shortest rotation turning +Z onto the unit direction `d`.
bsd::Quatf rotation_arc_from_z(std::array<float, 3> d);
bsd::Quatf quat_mul(const bsd::Quatf& a, const bsd::Quatf& b);
std::array<float, 3> quat_rotate(const bsd::Quatf& q, std::array<float, 3> v);

// Force models.
bsd::StiffnessDamping spring_from_solref(std::array<float, 2> solref);
Result<bsd::Impedance> solimp_or_default(const std::optional<std::vector<float>>& solimp);
Result<bsd::ImpedanceSpring> impedance_spring_from(const std::optional<std::vector<float>>& solref,
                                                   const std::optional<std::vector<float>>& solimp);
Result<std::optional<bsd::StiffnessDamping>> spring_damper_from(std::optional<float> stiffness,
                                                                std::optional<float> damping);
// `limited` with `range` under autolimits; `prefix` names the attributes.
Result<std::optional<bsd::Range>> resolve_limited_range(std::optional<mj::LimitedType> limited,
                                                        const std::optional<mj::Vec2>& range,
                                                        bool auto_limits,
                                                        const std::string& prefix);
std::string range_order_message(float lower, float upper);

// Element converters.
Result<bsd::Inertia> compile_inertial(const mj::Inertia& in, const MjcfCompileSettings& s);
Result<bsd::Joint> compile_joint(const mj::Joint& j, const MjcfCompileSettings& s);
Result<bsd::Geometry> compile_geom(const mj::Geom& g, const MjcfCompileSettings& s);
Result<bsd::Site> compile_site(const mj::Site& site, const MjcfCompileSettings& s);
Result<bsd::Camera> compile_camera(const mj::Camera& c, const MjcfCompileSettings& s);
bsd::Light compile_light(const mj::Light& l);

// The compiled worlds of a document's `model` assets, by key (the asset's
// name, else the world's own name).
using ModelWorlds = std::map<std::string, bsd::World, std::less<>>;

// An `<attach>` as a world of its own: the model's whole world or the
// subtree of its `body`, every name (asset keys too) behind `prefix`.
// Fails "Attach model '<model>' not found in assets" or with the subtree
// extraction's "Link '<body>' not found in the world <name>".
Result<bsd::World> compile_attach(const mj::Attach& attach, const ModelWorlds& models);

class ReplicaRegistry;
// The body tree of all `worldbody` elements; replicated names go into
// `registry`. The bodies of each `<attach>` join the tree where it stands;
// the rest of its world (assets, actuators, tendons, constraints, sensors)
// is appended to `attached`, in document order, for the caller to merge.
Result<bsd::Hierarchy> compile_multibody(const std::vector<mj::WorldBody>& worldbodies,
                                         const MjcfCompileSettings& s, ReplicaRegistry& registry,
                                         const ModelWorlds& models,
                                         std::vector<bsd::World>& attached);

}  // namespace mjcf2kvx
