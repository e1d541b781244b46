#pragma once
// The root of a kvx scene document: the World, and the document form that
// adds other scene files to merge into it.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/actuator.h"
#include "brevant-scene-descriptor/assets.h"
#include "brevant-scene-descriptor/collision.h"
#include "brevant-scene-descriptor/constraint.h"
#include "brevant-scene-descriptor/keyframe.h"
#include "brevant-scene-descriptor/multibody/hierarchy.h"
#include "brevant-scene-descriptor/physics.h"
#include "brevant-scene-descriptor/plugin.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/sensor.h"
#include "brevant-scene-descriptor/tendon.h"
#include "brevant-scene-descriptor/visuals.h"

namespace brevant_scene_descriptor {

struct World {
  std::string name;
  AssetSpecs assets;
  Hierarchy hierarchy;
  std::vector<Actuator> actuators;
  EqualityConstraintSet equality_constraint_set;
  CollisionIgnores collision_ignores;
  SimulateOption simulate_option;
  Visual visual;
  FreeCamera free_camera;
  SensorSet sensors;
  TendonSet tendon_set;
  SceneStatistic statistic;
  std::vector<Keyframe> keyframes;
  Extension extension;
  CompileOptions compile_options;
  // The file the world was read from (set by the file loader, never read);
  // the base of relative asset paths.
  std::optional<Path> source_path;

  // Body and geometry-inertial checks of the hierarchy; the first failure as
  // a message naming where it is.
  static std::expected<void, std::string> validate_geometry_inertials(const Hierarchy& hierarchy);
  bool operator==(const World&) const = default;
};

struct Include {
  Path path;
  Vec3f position;
  Quatf orientation;
  std::optional<std::string> name;  // the include merge refuses an unnamed include
  bool use_visual = false;
  bool use_compile_options = false;
  bool use_simulate_option = false;
  bool use_statistics = false;
  bool operator==(const Include&) const = default;
};

struct KvxX {
  std::vector<Include> includes;
  World kvx;
  bool operator==(const KvxX&) const = default;
};

KVX_RECORD_DEFAULT(World, KVX_DEF(name), KVX_DEF(assets), KVX_DEF(hierarchy), KVX_DEF(actuators),
                   KVX_DEF(equality_constraint_set), KVX_DEF(collision_ignores),
                   KVX_DEF(simulate_option), KVX_DEF(visual), KVX_DEF(free_camera),
                   KVX_DEF(sensors), KVX_DEF(tendon_set), KVX_DEF(statistic), KVX_DEF(keyframes),
                   KVX_DEF(extension), KVX_DEF(compile_options), KVX_PRINTED(source_path));
KVX_RECORD(Include, KVX_REQ(path), KVX_DEF(position), KVX_DEF(orientation), KVX_OPT(name),
           KVX_DEF(use_visual), KVX_DEF(use_compile_options), KVX_DEF(use_simulate_option),
           KVX_DEF(use_statistics));
KVX_RECORD(KvxX, KVX_REQ(includes), KVX_REQ(kvx));

}  // namespace brevant_scene_descriptor
