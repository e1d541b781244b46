#pragma once
// Equality constraints: connect, weld and joint coupling.

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/force.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

struct ConnectConstraintType {
  // `anchor` is in link_a's frame; no link_b: held in the world.
  struct LinkAnchor {
    std::string link_a;
    std::optional<std::string> link_b;
    Vec3f anchor;
    bool operator==(const LinkAnchor&) const = default;
  };
  struct SitePair {
    std::string site_a;
    std::string site_b;
    bool operator==(const SitePair&) const = default;
  };
  std::variant<LinkAnchor, SitePair> value;
  bool operator==(const ConnectConstraintType&) const = default;
};

struct WeldConstraintType {
  // `anchor` is in link_b's frame (world when none). relative_pose is
  // [tx, ty, tz, qw, qx, qy, qz], scalar first.
  struct LinkAnchor {
    std::string link_a;
    std::optional<std::string> link_b;
    Vec3f anchor;
    std::optional<std::array<float, 7>> relative_pose;
    float torque_scale;
    bool operator==(const LinkAnchor&) const = default;
  };
  struct SitePair {
    std::string site_a;
    std::string site_b;
    float torque_scale;
    bool operator==(const SitePair&) const = default;
  };
  std::variant<LinkAnchor, SitePair> value;
  bool operator==(const WeldConstraintType&) const = default;
};

struct EqualityConnect {
  std::optional<std::string> name;
  bool active = false;
  ImpedanceSpring spring;
  ConnectConstraintType connect_type;
  bool operator==(const EqualityConnect&) const = default;
};

struct EqualityWeld {
  std::optional<std::string> name;
  bool active = false;
  ImpedanceSpring spring;
  WeldConstraintType weld_type;
  bool operator==(const EqualityWeld&) const = default;
};

struct EqualityJoint {
  std::optional<std::string> name;
  bool active = false;
  ImpedanceSpring spring;
  std::string joint_a;
  std::optional<std::string> joint_b;
  std::array<float, 5> polycoeff{};
  bool operator==(const EqualityJoint&) const = default;
};

struct EqualityConstraintSet {
  std::vector<EqualityConnect> connects;
  std::vector<EqualityWeld> welds;
  std::vector<EqualityJoint> joints;
  bool operator==(const EqualityConstraintSet&) const = default;
};

KVX_STRUCT_VARIANT(ConnectConstraintType::LinkAnchor, "ConnectConstraintType", "LinkAnchor",
                   KVX_REQ(link_a), KVX_OPT(link_b), KVX_REQ(anchor));
KVX_STRUCT_VARIANT(ConnectConstraintType::SitePair, "ConnectConstraintType", "SitePair",
                   KVX_REQ(site_a), KVX_REQ(site_b));
KVX_ENUM(ConnectConstraintType, KVX_STRUCT("LinkAnchor"), KVX_STRUCT("SitePair"));
KVX_STRUCT_VARIANT(WeldConstraintType::LinkAnchor, "WeldConstraintType", "LinkAnchor",
                   KVX_REQ(link_a), KVX_OPT(link_b), KVX_REQ(anchor), KVX_OPT(relative_pose),
                   KVX_REQ(torque_scale));
KVX_STRUCT_VARIANT(WeldConstraintType::SitePair, "WeldConstraintType", "SitePair", KVX_REQ(site_a),
                   KVX_REQ(site_b), KVX_REQ(torque_scale));
KVX_ENUM(WeldConstraintType, KVX_STRUCT("LinkAnchor"), KVX_STRUCT("SitePair"));
KVX_RECORD(EqualityConnect, KVX_OPT(name), KVX_REQ(active), KVX_REQ(spring), KVX_REQ(connect_type));
KVX_RECORD(EqualityWeld, KVX_OPT(name), KVX_REQ(active), KVX_REQ(spring), KVX_REQ(weld_type));
KVX_RECORD(EqualityJoint, KVX_OPT(name), KVX_REQ(active), KVX_REQ(spring), KVX_REQ(joint_a),
           KVX_OPT(joint_b), KVX_REQ(polycoeff));
KVX_RECORD(EqualityConstraintSet, KVX_REQ(connects), KVX_REQ(welds), KVX_REQ(joints));

}  // namespace brevant_scene_descriptor
