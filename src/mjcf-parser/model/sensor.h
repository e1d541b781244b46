#pragma once
// The `sensor` section: one list per sensor kind.

#include "mjcf-parser/model/body.h"

namespace mjcf_parser {

using Users = std::vector<std::uint32_t>;

struct SensorSite {
  std::string site;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorJoint {
  std::string joint;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorTendon {
  std::string tendon;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorActuator {
  std::string actuator;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorBody {
  std::string body;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorFrame {
  ObjectType object_type = ObjectType::Body;
  std::string object_name;
  std::optional<ObjectType> ref_type;
  OptText ref_name;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorGeom {
  OptText geom1;
  OptText geom2;
  OptText body1;
  OptText body2;
  OptText name;
  OptF32 noise;
  OptF32 cutoff;
  Users users;
  std::string info;
};
struct SensorContact {
  OptText name;
  OptText geom1;
  OptText geom2;
  OptText body1;
  OptText body2;
  OptText subtree1;
  OptText subtree2;
  OptText site;
  std::optional<std::uint64_t> num;
  std::optional<std::vector<ContactSensorData>> data;
  std::optional<ContactSensorReduce> reduce;
  std::string info;
};
struct SensorLidar {
  OptText name;
  std::string asset;
  std::string site;
  std::optional<LidarExclude> exclude;
  OptF32 hz;
  std::string info;
};

struct SensorSet {
  std::vector<SensorSite> touchs, accelerometers, velocimeter, gyros, forces, torques;
  std::vector<SensorJoint> jointposes, jointvels, jointactuatorfrc, ballquat, ballangvel,
      jointlimitpos, jointlimitvel, jointlimitfrc;
  std::vector<SensorTendon> tendonpos, tendonvel, tendonlimitpos, tendonlimitvel, tendonlimitfrc;
  std::vector<SensorActuator> actuatorpos, actuatorvel, actuatorfrc;
  std::vector<SensorFrame> framepos, framequat, framexaxis, frameyaxis, framezaxis, framelinvel,
      frameangvel, framelinacc, frameangacc;
  std::vector<SensorBody> subtreecom, subtreelinvel, subtreeangmom;
  std::vector<SensorGeom> distance, normal, fromto;
  std::vector<SensorContact> contacts;
  std::vector<SensorLidar> lidars;
};

}  // namespace mjcf_parser
