#pragma once
// Actuators, fixed tendons, equality constraints and contact exclusions.

#include "mjcf-parser/model/body.h"

namespace mjcf_parser {

using OptList = std::optional<std::vector<float>>;

// The attributes every actuator kind starts with.
#define MJCF_ACTUATOR_COMMON               \
  OptText name;                            \
  OptText class_;                          \
  std::optional<std::uint8_t> group;       \
  std::optional<LimitedType> ctrllimited;  \
  std::optional<LimitedType> forcelimited; \
  std::optional<Vec2> ctrlrange;           \
  std::optional<Vec2> forcerange;          \
  OptList gear;                            \
  OptText joint;                           \
  OptText tendon

struct General {
  MJCF_ACTUATOR_COMMON;
  std::optional<DynType> dyntype;
  std::optional<GainType> gaintype;
  std::optional<BiasType> biastype;
  OptList dynprm;
  OptList gainprm;
  OptList biasprm;
  std::optional<bool> actearly;
  std::optional<LimitedType> actlimited;
  std::optional<Vec2> actrange;
  std::string info;
};

struct Motor {
  MJCF_ACTUATOR_COMMON;
  std::string info;
};

struct Position {
  MJCF_ACTUATOR_COMMON;
  OptF32 kp;
  OptF32 kv;
  OptF32 dampratio;
  OptF32 inheritrange;
  OptF32 timeconst;
  std::string info;
};

struct Velocity {
  MJCF_ACTUATOR_COMMON;
  OptF32 kv;
  std::string info;
};

struct Adhesion {
  MJCF_ACTUATOR_COMMON;
  OptText body;
  OptF32 gain;
  std::string info;
};

#undef MJCF_ACTUATOR_COMMON

struct ActuatorItem {
  std::variant<Item<General>, Item<Motor>, Item<Position>, Item<Velocity>, Item<Adhesion>> value;
};

struct Actuator {
  std::vector<ActuatorItem> actuators;
};

#define MJCF_TENDON_ATTRS             \
  std::optional<std::uint8_t> group;  \
  std::optional<LimitedType> limited; \
  std::optional<Vec2> range;          \
  OptList solreflimit;                \
  OptList solimplimit;                \
  OptF32 frictionloss;                \
  OptList solreffriction;             \
  OptList solimpfriction;             \
  OptF32 margin;                      \
  OptF32 width;                       \
  OptText material;                   \
  std::optional<Vec4> rgba;           \
  std::vector<float> springlength;    \
  OptF32 stiffness;                   \
  OptF32 damping;                     \
  std::string info

// The tendon defaults of a default class.
struct TendonAttrs {
  MJCF_TENDON_ATTRS;
};

// A `joint` entry of a fixed tendon.
struct TendonJoint {
  std::string joint;
  float coef = 0;
};

struct Fixed {
  MJCF_TENDON_ATTRS;
  OptText name;
  OptText class_;
  std::vector<TendonJoint> joint;
};

#undef MJCF_TENDON_ATTRS

struct Tendon {
  std::vector<Fixed> fixed;
};

// The equality defaults of a default class.
struct Equality {
  OptText name;
  OptText class_;
  std::optional<bool> active;
  OptList solref;
  OptList solimp;
  std::string info;
};

struct EqualityConnect {
  OptText name;
  OptText class_;
  std::optional<bool> active;
  OptList solref;
  OptList solimp;
  OptText body1;
  OptText body2;
  std::optional<Vec3> anchor;
  OptText site1;
  OptText site2;
  std::string info;
};

struct EqualityWeld {
  OptText name;
  OptText class_;
  std::optional<bool> active;
  OptList solref;
  OptList solimp;
  OptText body1;
  OptText body2;
  std::optional<Vec3> anchor;
  OptText site1;
  OptText site2;
  std::optional<Vec7> relpose;
  OptF32 torquescale;
  std::string info;
};

struct EqualityJoint {
  OptText name;
  OptText class_;
  std::optional<bool> active;
  OptList solref;
  OptList solimp;
  std::string joint1;
  OptText joint2;
  OptList polycoef;
  std::string info;
};

struct EqualitySet {
  std::vector<EqualityConnect> connect;
  std::vector<EqualityJoint> joint;
  std::vector<EqualityWeld> weld;
};

struct Exclude {
  OptText name;
  std::string body1;
  std::string body2;
  std::string info;
};

struct Contact {
  std::vector<Exclude> exclude;
};

}  // namespace mjcf_parser
