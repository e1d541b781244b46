#pragma once
// The document element `mujoco`, its global sections and default classes.

#include "mjcf-parser/model/actuation.h"
#include "mjcf-parser/model/assets.h"
#include "mjcf-parser/model/body.h"
#include "mjcf-parser/model/sensor.h"
#include "mjcf-parser/model/visual.h"

namespace mjcf_parser {

struct Compiler {
  std::optional<Angle> angle;
  std::optional<EulerSeq> euler_seq;
  OptText mesh_dir;
  OptText asset_dir;
  OptText texture_dir;
  std::optional<bool> auto_limits;
  std::optional<bool> fitaabb;
  std::optional<bool> compress;
  std::string info;
};

struct Flag {
  std::optional<FlagStat> constraint, equality, frictionloss, limit, contact, gravity, actuation,
      refsafe, override_;
  std::string info;
};

struct MjcfOption {
  std::optional<double> timestep;
  std::optional<Vec3> gravity;
  std::optional<std::uint64_t> iterations;
  std::optional<double> tolerance;
  std::optional<Flag> flag;
  std::optional<std::vector<float>> o_solref;
  std::optional<std::vector<float>> o_solimp;
  std::optional<std::vector<float>> o_friction;
  OptF32 o_margin;
  std::string info;
  std::optional<std::uint64_t> sdf_iterations;
  std::optional<std::uint64_t> sdf_initpoints;
};

struct SceneStatistic {
  OptF32 extent;
  std::optional<Vec3> center;
  std::string info;
};

struct PluginConfig {
  std::string key;
  std::string value;
};
struct PluginInstance {
  std::string name;
  std::vector<PluginConfig> config;
  std::string info;
};
struct PluginDeclear {
  std::string plugin;
  std::vector<PluginInstance> instance;
};
struct Extension {
  std::vector<PluginDeclear> plugin;
};

struct Numeric {
  std::string name;
  std::optional<std::int32_t> size;
  std::vector<float> data;
  std::string info;
};
struct Text {
  std::string name;
  std::string data;
  std::string info;
};
struct Custom {
  std::vector<Numeric> numeric;
  std::vector<Text> text;
};

struct Key {
  OptText name;
  OptF32 time;
  // Kept as written; turned into numbers when used.
  OptText qpos;
  OptText qvel;
  OptText ctrl;
  std::string info;
};
struct Keyframe {
  std::vector<Key> key;
};

struct DefaultClass {
  OptText class_;
  std::vector<DefaultClass> children;
  std::optional<Geom> geom;
  std::optional<Joint> joint;
  std::optional<Light> light;
  std::optional<Mesh> mesh;
  std::optional<Material> material;
  std::optional<General> general;
  std::optional<Motor> motor;
  std::optional<Position> position;
  std::optional<Velocity> velocity;
  std::optional<Adhesion> adhesion;
  std::optional<Camera> camera;
  std::optional<Site> site;
  std::optional<TendonAttrs> tendon;
  std::optional<Equality> equality;
  std::string info;
};

struct Mujoco {
  OptText model;
  std::vector<Extension> extension;
  std::vector<Compiler> compiler;
  std::vector<Asset> asset;
  std::vector<DefaultClass> default_;
  std::vector<WorldBody> bodies;
  std::vector<MjcfOption> options;
  std::vector<Actuator> actuator;
  std::vector<Visual> visual;
  std::vector<EqualitySet> equality;
  std::vector<Contact> contact;
  std::vector<Tendon> tendon;
  std::vector<Custom> custom;
  std::vector<SensorSet> sensor;
  std::vector<SceneStatistic> statistic;
  std::vector<Keyframe> keyframe;
};

}  // namespace mjcf_parser
