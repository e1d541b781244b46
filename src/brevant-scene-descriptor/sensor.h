#pragma once
// Sensors by kind; names of observed objects are resolved by the compiler.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

struct ObjectType {
  struct LinkInertia {
    std::string value;
    bool operator==(const LinkInertia&) const = default;
  };
  struct Link {
    std::string value;
    bool operator==(const Link&) const = default;
  };
  struct Geom {
    std::string value;
    bool operator==(const Geom&) const = default;
  };
  struct Site {
    std::string value;
    bool operator==(const Site&) const = default;
  };
  std::variant<LinkInertia, Link, Geom, Site> value;
  bool operator==(const ObjectType&) const = default;
};

struct FrameSensorRef {
  struct Local {
    bool operator==(const Local&) const = default;
  };
  struct World {
    bool operator==(const World&) const = default;
  };
  struct Object {
    ObjectType value;
    bool operator==(const Object&) const = default;
  };
  std::variant<Local, World, Object> value;
  bool operator==(const FrameSensorRef&) const = default;
};

enum class FrameSensorType : std::uint8_t {
  FramePos,
  FrameQuat,
  FrameLinVel,
  FrameAngVel,
  FrameLinAcc,
  XAxis,
  YAxis,
  ZAxis
};
enum class JointSensorType : std::uint8_t { JointPos, JointVel };
enum class SubtreeSensorType : std::uint8_t { Com, LinVel, AngMom };

struct FrameSensor {
  std::optional<std::string> name;
  ObjectType object_type;
  FrameSensorRef ref_frame;
  FrameSensorType sensor_type = FrameSensorType::FramePos;
  bool operator==(const FrameSensor&) const = default;
};

struct JointSensor {
  std::optional<std::string> name;
  std::string joint;
  JointSensorType type_ = JointSensorType::JointPos;
  bool operator==(const JointSensor&) const = default;
};

struct SubtreeSensor {
  std::optional<std::string> name;
  std::string link;
  SubtreeSensorType type_ = SubtreeSensorType::Com;
  bool operator==(const SubtreeSensor&) const = default;
};

struct TouchSensor {
  std::optional<std::string> name;
  std::string site;
  bool operator==(const TouchSensor&) const = default;
};

struct ContactMatch {
  struct GeomPair {
    std::array<std::string, 2> value;
    bool operator==(const GeomPair&) const = default;
  };
  struct LinkPair {
    std::array<std::string, 2> value;
    bool operator==(const LinkPair&) const = default;
  };
  struct SubtreePair {
    std::array<std::string, 2> value;
    bool operator==(const SubtreePair&) const = default;
  };
  std::variant<GeomPair, LinkPair, SubtreePair> value;
  bool operator==(const ContactMatch&) const = default;
};

// Output order and sizes: found 1, force 3, torque 3, dist 1, pos 3, normal 3, tangent 3.
struct ContactSensorReport {
  bool found = false;
  bool force = false;
  bool torque = false;
  bool dist = false;
  bool pos = false;
  bool normal = false;
  bool tangent = false;
  bool operator==(const ContactSensorReport&) const = default;
};

enum class ContactSensorReduce : std::uint8_t { None_, MinDist, MaxForce, NetForce };

struct ContactSensor {
  std::optional<std::string> name;
  ContactMatch match_;
  std::uint64_t max_num = 0;
  ContactSensorReport report;
  ContactSensorReduce reduce = ContactSensorReduce::None_;
  bool operator==(const ContactSensor&) const = default;
};

// Beam patterns, angles in degrees; expanded into beams when the model is built.
struct LidarPattern {
  struct Grid {
    std::optional<std::uint64_t> hscan;
    std::uint64_t vscan;
    std::array<float, 2> hrange;
    std::array<float, 2> vrange;
    bool operator==(const Grid&) const = default;
  };
  struct Rings {
    std::vector<float> elevations;
    std::optional<std::uint64_t> hscan;
    std::array<float, 2> hrange;
    bool operator==(const Rings&) const = default;
  };
  struct Explicit {
    std::vector<std::array<float, 2>> beams;  // (azimuth, elevation)
    bool operator==(const Explicit&) const = default;
  };
  std::variant<Grid, Rings, Explicit> value{Grid{1, 1, {0.0f, 0.0f}, {0.0f, 0.0f}}};
  bool operator==(const LidarPattern&) const = default;
};

enum class LidarExclude : std::uint8_t { None_, ParentBody, ParentSubtree };

struct LidarSensor {
  std::optional<std::string> name;
  std::string site;
  float cutoff = 0.0f;
  LidarPattern pattern;
  LidarExclude exclude = LidarExclude::ParentBody;
  std::optional<float> reportrate;  // columns per second
  std::optional<float> hz;          // rotation rate; none: static snapshot
  bool operator==(const LidarSensor&) const = default;
};

struct SensorSet {
  std::vector<SubtreeSensor> subtree;
  std::vector<FrameSensor> frame;
  std::vector<JointSensor> joint;
  std::vector<TouchSensor> touch;
  std::vector<ContactSensor> contact;
  std::vector<LidarSensor> lidar;
  bool operator==(const SensorSet&) const = default;
};

// Per-beam outputs of a low-level raycast sensor, written ray-major in this
// order; never read from a document.
struct LidarReturns {
  bool distance = true;
  bool point = false;
  bool normal = false;
  bool operator==(const LidarReturns&) const = default;
};

KVX_ENUM(ObjectType, KVX_NEWTYPE("LinkInertia"), KVX_NEWTYPE("Link"), KVX_NEWTYPE("Geom"),
         KVX_NEWTYPE("Site"));
KVX_ENUM(FrameSensorRef, KVX_UNIT("Local"), KVX_UNIT("World"), KVX_NEWTYPE("Object"));
KVX_ENUM(FrameSensorType, KVX_UNIT("FramePos"), KVX_UNIT("FrameQuat"), KVX_UNIT("FrameLinVel"),
         KVX_UNIT("FrameAngVel"), KVX_UNIT("FrameLinAcc"), KVX_UNIT("XAxis"), KVX_UNIT("YAxis"),
         KVX_UNIT("ZAxis"));
KVX_ENUM(JointSensorType, KVX_UNIT("JointPos"), KVX_UNIT("JointVel"));
KVX_ENUM(SubtreeSensorType, KVX_UNIT("Com"), KVX_UNIT("LinVel"), KVX_UNIT("AngMom"));
KVX_RECORD(FrameSensor, KVX_OPT(name), KVX_REQ(object_type), KVX_REQ(ref_frame),
           KVX_REQ(sensor_type));
KVX_RECORD(JointSensor, KVX_OPT(name), KVX_REQ(joint), KVX_REQ(type_));
KVX_RECORD(SubtreeSensor, KVX_OPT(name), KVX_REQ(link), KVX_REQ(type_));
KVX_RECORD(TouchSensor, KVX_OPT(name), KVX_REQ(site));
KVX_ENUM(ContactMatch, KVX_TUPLE("GeomPair"), KVX_TUPLE("LinkPair"), KVX_TUPLE("SubtreePair"));
KVX_RECORD(ContactSensorReport, KVX_REQ(found), KVX_REQ(force), KVX_REQ(torque), KVX_REQ(dist),
           KVX_REQ(pos), KVX_REQ(normal), KVX_REQ(tangent));
KVX_ENUM(ContactSensorReduce, KVX_UNIT("None_"), KVX_UNIT("MinDist"), KVX_UNIT("MaxForce"),
         KVX_UNIT("NetForce"));
KVX_RECORD(ContactSensor, KVX_OPT(name), KVX_REQ(match_), KVX_REQ(max_num), KVX_REQ(report),
           KVX_REQ(reduce));
KVX_STRUCT_VARIANT(LidarPattern::Grid, "LidarPattern", "Grid", KVX_OPT(hscan), KVX_REQ(vscan),
                   KVX_REQ(hrange), KVX_REQ(vrange));
KVX_STRUCT_VARIANT(LidarPattern::Rings, "LidarPattern", "Rings", KVX_REQ(elevations),
                   KVX_OPT(hscan), KVX_REQ(hrange));
KVX_STRUCT_VARIANT(LidarPattern::Explicit, "LidarPattern", "Explicit", KVX_REQ(beams));
KVX_ENUM(LidarPattern, KVX_STRUCT("Grid"), KVX_STRUCT("Rings"), KVX_STRUCT("Explicit"));
KVX_ENUM(LidarExclude,
         (::brevant_scene_descriptor::reflect::VariantDef{"none", reflect::Payload::Unit, "None_"}),
         (::brevant_scene_descriptor::reflect::VariantDef{"parentbody", reflect::Payload::Unit,
                                                          "ParentBody"}),
         (::brevant_scene_descriptor::reflect::VariantDef{"parentsubtree", reflect::Payload::Unit,
                                                          "ParentSubtree"}));
KVX_RECORD(LidarSensor, KVX_OPT(name), KVX_REQ(site), KVX_REQ(cutoff), KVX_DEF(pattern),
           KVX_DEF(exclude), KVX_DEF(reportrate), KVX_DEF(hz));
KVX_RECORD(SensorSet, KVX_REQ(subtree), KVX_REQ(frame), KVX_REQ(joint), KVX_REQ(touch),
           KVX_REQ(contact), KVX_REQ(lidar));

}  // namespace brevant_scene_descriptor
