#pragma once
// The body tree of an MJCF document: bodies, frames, replicates and what they
// hold. Every attribute is as written (optional when absent); defaults and
// checks are applied after reading.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mjcf-parser/model/enums.h"

namespace mjcf_parser {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Vec6 = std::array<float, 6>;
using Vec7 = std::array<float, 7>;
using OptText = std::optional<std::string>;
using OptF32 = std::optional<float>;

struct BodyChild;

// One alternative of a choice list: the record of the element kind.
template <class R>
struct Item {
  R value;
};

struct Inertia {
  Vec3 pos{};
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  float mass = 0;
  std::optional<Vec3> diag_inertia;
  std::optional<Vec6> full_inertia;
  std::string info;
};

struct Joint {
  OptText name;
  OptText class_;
  std::optional<std::uint8_t> group;
  std::optional<JointType> type_;
  std::optional<Vec3> axis;
  std::optional<Vec3> pos;
  OptF32 ref_;
  OptF32 margin;
  std::optional<Vec2> range;
  std::optional<LimitedType> limited;
  std::optional<Vec2> actuatorfrcrange;
  std::optional<LimitedType> actuatorfrclimited;
  std::optional<Vec2> springdamper;
  std::optional<std::vector<float>> solreflimit;
  std::optional<std::vector<float>> solimplimit;
  OptF32 stiffness;
  OptF32 springref;
  OptF32 armature;
  OptF32 damping;
  OptF32 frictionloss;
  std::optional<std::vector<float>> solreffriction;
  std::optional<std::vector<float>> solimpfriction;
  std::optional<bool> hard_limit;
  std::string info;
};

struct FreeJoint {
  OptText name;
  std::optional<std::uint8_t> group;
  std::string info;
};

struct Geom {
  OptText name;
  OptText class_;
  std::optional<GeomType> type_;
  std::optional<std::uint32_t> contype;
  std::optional<std::uint8_t> condim;
  std::optional<std::uint32_t> conaffinity;
  OptText mesh;
  std::optional<std::uint8_t> group;
  std::optional<std::vector<float>> size;
  std::optional<std::uint32_t> priority;
  OptText material;
  std::optional<Vec4> rgba;
  std::optional<std::vector<float>> friction;
  OptF32 mass;
  OptF32 density;
  OptF32 margin;
  OptF32 gap;
  std::optional<Vec6> fromto;
  std::optional<Vec3> pos;
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  OptF32 solmix;
  std::optional<std::vector<float>> solref;
  std::optional<std::vector<float>> solimp;
  OptText hfield;
  std::optional<bool> hard;
  OptF32 bounciness;
  OptF32 erp;
  std::string info;
};

struct Site {
  OptText name;
  OptText class_;
  std::optional<SiteType> geom_type;
  std::optional<std::uint8_t> group;
  OptText material;
  std::optional<Vec4> rgba;
  std::optional<std::vector<float>> size;
  std::optional<Vec6> from_to;
  std::optional<Vec3> pos;
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  std::string info;
};

struct Camera {
  OptText name;
  OptText class_;
  std::optional<TrackMode> mode;
  OptText target;
  std::optional<bool> orthographic;
  OptF32 fovy;
  std::optional<Vec3> pos;
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  std::optional<std::array<std::uint64_t, 2>> resolution;
  OptF32 track_pos_speed;
  OptF32 track_rot_speed;
  std::string info;
  std::optional<bool> depth_only;
  OptF32 znear;
  OptF32 zfar;
};

struct Light {
  OptText name;
  OptText class_;
  std::optional<TrackMode> mode;
  OptText target;
  std::optional<LightType> light_type;
  std::optional<bool> directional;
  std::optional<bool> castshadow;
  std::optional<Vec3> dir;
  std::optional<Vec3> pos;
  OptF32 cutoff;
  OptF32 range;
  OptF32 bulbradius;
  std::optional<Vec3> attenuation;
  OptF32 intensity;
  std::optional<Vec3> ambient;
  std::optional<Vec3> diffuse;
  std::optional<Vec3> specular;
  std::string info;
  OptF32 innerangle;
  OptF32 nearz;
};

struct GaussianSplat {
  OptText name;
  std::string asset;
  std::optional<Vec3> pos;
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  std::optional<Vec3> scale;
  OptF32 opacity;
  OptF32 splat_scale;
  std::optional<std::uint8_t> group;
  std::string info;
};

struct Attach {
  std::string model;
  OptText body;
  std::string prefix;
  std::string info;
};

// `worldbody` and `body`.
struct Body {
  OptText name;
  OptText child_class;
  std::vector<BodyChild> child_nodes;
  std::optional<Vec3> pos;
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  bool mocap = false;
  std::optional<Inertia> inertial;
  std::vector<Joint> joints;
  std::optional<FreeJoint> free_joint;
  float gravcomp = 0;
  std::string info;
};

struct Frame {
  OptText name;
  OptText childclass;
  std::optional<Vec3> pos;
  std::optional<Vec4> quat;
  std::optional<Vec3> euler;
  std::optional<Vec4> axis_angle;
  std::optional<Vec6> xy_axes;
  std::optional<Vec3> z_axis;
  std::vector<BodyChild> nodes;
  std::string info;
};

struct Replicate {
  std::uint64_t count = 0;
  OptText sep;
  std::optional<Vec3> offset;
  std::optional<Vec3> euler;
  std::vector<BodyChild> child_nodes;
  std::string info;
};

// One entry of the ordered node list of a body, frame or replicate.
struct BodyChild {
  std::variant<Item<Body>, Item<Replicate>, Item<Frame>, Item<Geom>, Item<Site>,
               Item<GaussianSplat>, Item<Light>, Item<Camera>, Item<Attach>>
      value;
};

// A `worldbody` element: prints as WorldBody(Body { ... }).
struct WorldBody {
  Body body;
};

}  // namespace mjcf_parser
