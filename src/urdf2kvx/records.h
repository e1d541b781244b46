#pragma once
// The records of a URDF document, read by the shared XML element reader with
// the URDF tables (tables.h). Plain data owned by value: names refer to other
// records by text only, and nothing is checked or converted while reading.
// Every record keeps where its element starts (`where`).

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mjcf-parser/engine.h"

namespace urdf {

using mjcf_parser::SourcePos;

// A URDF number (64-bit); its own type so that it reads by the URDF number
// rules, not by another dialect's.
struct F64 {
  double value = 0.0;
  operator double() const { return value; }
  bool operator==(const F64&) const = default;
};
template <std::size_t N>
struct VecN {
  std::array<double, N> v{};
  double operator[](std::size_t i) const { return v[i]; }
  bool operator==(const VecN&) const = default;
};
using Vec3 = VecN<3>;
using Vec4 = VecN<4>;

struct Pose {
  SourcePos where;
  Vec3 xyz;
  Vec3 rpy;
};

struct Mass {
  SourcePos where;
  F64 value;
};

struct Inertia {
  SourcePos where;
  F64 ixx, ixy, ixz, iyy, iyz, izz;
};

struct Inertial {
  SourcePos where;
  Pose origin;
  Mass mass;
  Inertia inertia;
};

struct Box {
  SourcePos where;
  Vec3 size;
};
struct Cylinder {
  SourcePos where;
  F64 radius;
  F64 length;
};
struct Capsule {
  SourcePos where;
  F64 radius;
  F64 length;
};
struct Sphere {
  SourcePos where;
  F64 radius;
};
struct Mesh {
  SourcePos where;
  std::string filename;
  std::optional<Vec3> scale;
};

// Exactly one shape, chosen by the single child element of <geometry>.
struct Geometry {
  std::variant<Box, Cylinder, Capsule, Sphere, Mesh> value;
};

struct Color {
  SourcePos where;
  Vec4 rgba;
};
struct Texture {
  SourcePos where;
  std::string filename;
};
struct Material {
  SourcePos where;
  std::string name;
  std::optional<Color> color;
  std::optional<Texture> texture;
};

struct Visual {
  SourcePos where;
  std::optional<std::string> name;
  Pose origin;
  Geometry geometry;
  std::optional<Material> material;
};
struct Collision {
  SourcePos where;
  std::optional<std::string> name;
  Pose origin;
  Geometry geometry;
};

struct Link {
  SourcePos where;
  std::string name;
  Inertial inertial;
  std::vector<Visual> visual;
  std::vector<Collision> collision;
};

enum class JointType : std::uint8_t {
  Revolute,
  Continuous,
  Prismatic,
  Fixed,
  Floating,
  Planar,
  Spherical
};
// "Revolute", "Planar", ...: the kind as messages name it.
std::string_view urdf_joint_type_name(JointType t);

struct LinkName {
  SourcePos where;
  std::string link;
};
struct Axis {
  SourcePos where;
  Vec3 xyz{{1.0, 0.0, 0.0}};
};
struct JointLimit {
  SourcePos where;
  F64 lower, upper, effort, velocity;
};
struct Calibration {
  SourcePos where;
  std::optional<F64> rising, falling;
};
struct Dynamics {
  SourcePos where;
  F64 damping, friction;
};
struct Mimic {
  SourcePos where;
  std::string joint;
  std::optional<F64> multiplier, offset;
};
struct SafetyController {
  SourcePos where;
  F64 soft_lower_limit, soft_upper_limit, k_position, k_velocity;
};

struct Joint {
  SourcePos where;
  std::string name;
  JointType type = JointType::Revolute;
  Pose origin;
  LinkName parent;
  LinkName child;
  Axis axis;
  JointLimit limit;
  std::optional<Calibration> calibration;
  std::optional<Dynamics> dynamics;
  std::optional<Mimic> mimic;
  std::optional<SafetyController> safety_controller;
};

struct TransmissionJoint {
  SourcePos where;
  std::string name;
  std::optional<std::string> role;
  std::vector<std::string> hardwareInterface;
};
struct TransmissionActuator {
  SourcePos where;
  std::string name;
  std::optional<std::string> role;
  std::vector<std::string> hardwareInterface;
  std::optional<F64> mechanicalReduction;
};
struct Transmission {
  SourcePos where;
  std::string name;
  std::string type;
  std::vector<TransmissionJoint> joint;
  std::vector<TransmissionActuator> actuator;
};

struct Robot {
  SourcePos where;
  std::string name;
  std::vector<Link> link;
  std::vector<Joint> joint;
  std::vector<Material> material;
  std::vector<Transmission> transmission;
};

}  // namespace urdf
