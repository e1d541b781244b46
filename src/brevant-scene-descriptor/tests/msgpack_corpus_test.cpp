// The MessagePack corpus: for each record, an accepted value (given in JSON
// and written by the test writer in every MessagePack form: keys by name, by
// position, arrays, packed or not), a byte string form where the record takes
// one, and a refused value with its text. Each is read alone and inside a
// World at the record's place, where the outcome must be the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/byte_notation.h"
#include "brevant-scene-descriptor/testing/writer.h"

using namespace brevant_scene_descriptor;
using namespace brevant_scene_descriptor::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct RecordIo {
  // "" when `json` reads and every MessagePack form of it reads back equal,
  // alone and inside a World after `at`; else what went wrong.
  std::string (*accepts)(const std::string& json, const std::string& at);
  // The text of a read alone, or "= " and the value's debug text.
  std::string (*outcome)(const Bytes& bytes);
};

template <class T>
std::string outcome(const Bytes& b) {
  auto r = read_msgpack<T>(b);
  return r ? "= " + debug_text(*r) : r.error().message;
}

std::string world_outcome(const std::string& at, const Bytes& value) {
  Bytes doc = msgpack_bytes(at);
  doc.insert(doc.end(), value.begin(), value.end());
  auto w = read_world_msgpack(doc);
  return w ? "= " + debug_text(*w) : w.error().message;
}

template <class T>
std::string accepts(const std::string& json, const std::string& at) {
  auto v = read_json<T>(json);
  if (!v) return "JSON: " + v.error().text();
  std::vector<NamedForm> forms(msgpack_forms().begin(), msgpack_forms().end());
  forms.push_back({"arrays", {RecordForm::Arrays, false, false, false}});
  for (const NamedForm& form : forms) {
    const Bytes bytes = to_msgpack(*v, form.options);
    auto r = read_msgpack<T>(bytes);
    if (!r) return std::string(form.name) + ": " + r.error().message;
    if (!(*r == *v)) return std::string(form.name) + ": read " + debug_text(*r);
    if (at.empty()) continue;
    const std::string in_world = world_outcome(at, bytes);
    if (in_world.find(debug_text(*v)) == std::string::npos) {
      return std::string(form.name) + " in a World: " + in_world;
    }
  }
  return {};
}

template <class T>
RecordIo io() {
  return {&accepts<T>, &outcome<T>};
}

struct Case {
  const char* record;
  RecordIo io;
  std::string at;  // notation placing one value in a World; empty: read alone only
  const char* json;
  const char* bin = nullptr;    // an accepted byte string form (notation)
  const char* shows = nullptr;  // what its value's debug text holds
  const char* refused = nullptr;
  const char* error = nullptr;
};

std::string in_world(const char* key) {
  return std::string("map:1 \"") + key + "\" ";
}
std::string in_hierarchy(const char* list) {
  return in_world("hierarchy") + "map:1 \"" + list + "\" arr:1 ";
}
std::string in_catalogue(const char* table) {
  return in_world("assets") + "map:1 \"" + table + "\" map:1 \"x\" ";
}
std::string in_sensors(const char* list) {
  std::string at = in_world("sensors") + "map:6 ";
  for (const char* other : {"subtree", "frame", "joint", "touch", "contact", "lidar"}) {
    if (std::string_view(other) != list) at += std::string("\"") + other + "\" arr:0 ";
  }
  return at + "\"" + list + "\" arr:1 ";
}
const std::string kLink = in_hierarchy("bodies") + R"(map:1 "link" )";
const std::string kJoint = kLink + R"(map:1 "joints" arr:1 )";
const std::string kGeom = in_hierarchy("geoms");
const std::string kLightType = in_hierarchy("lights") + R"(map:1 "type_" )";
const std::string kTexture = in_catalogue("textures");
const std::string kTextureSource =
    kTexture + R"(map:4 "type_" "D2" "color_space" "Srgb" "gen_mipmaps" true "source" )";
const std::string kSpring =
    R"(map:2 "spring" map:2 "k" 1 "d" 2 "impedance" arr:5 f64:0.9 f64:0.95 f64:0.001 f64:0.5 2 )";
const std::string kEquality = in_world("equality_constraint_set");
const std::string kWeld =
    kEquality +
    R"(map:3 "connects" arr:0 "joints" arr:0 "welds" arr:1 map:3 "active" true )"
    R"("spring" )" +
    kSpring + R"("weld_type" )";
const std::string kConnect =
    kEquality +
    R"(map:3 "welds" arr:0 "joints" arr:0 "connects" arr:1 map:3 "active" true )"
    R"("spring" )" +
    kSpring + R"("connect_type" )";
const std::string kActuatorType =
    in_world("actuators") +
    R"(arr:1 map:3 "target" map:1 "Joint" "j" "gear" arr:6 1 0 0 0 0 0 "actuator_type" )";
const std::string kHField = in_catalogue("hfields");
const std::string kOverride =
    in_world("simulate_option") +
    R"(map:15 "timestep" f64:0.01 "constraint_solver_iterations" 100 )"
    R"("constraint_solver_tolerance" f64:0.001 "friction_model" 2 "solver_type" "PGS" )"
    R"("disable_constraints" false "disable_contacts" false "disable_actuators" false )"
    R"("disable_frictionloss" false "disable_equality" false "disable_limit" false )"
    R"("disable_damping" false "disable_gravity" false "safty_damping_clamp" true )"
    R"("override_contact_force" )";
const std::string kSimulateHead =
    in_world("simulate_option") +
    R"(arr:21 f64:0.01 nil 100 f64:0.001 2 "PGS" false false false false false false false )"
    "true true nil nil nil 10 40 ";

std::vector<Case> corpus() {
  return {
      {"Actuator", io<Actuator>(), in_world("actuators") + "arr:1 ",
       R"({"actuator_type":{"Velocity":2.5},"target":{"Joint":"hinge"},"gear":[1,0,0,0,0,0]})",
       nullptr, nullptr, R"(map:1 "target" "Joint")",
       "invalid type: unit variant, expected newtype variant"},
      {"AssetSpecs", io<AssetSpecs>(), in_world("assets"),
       R"({"meshes":{"m":{"source":{"Path":{"path":"a.obj"}}}},"skybox":"sky"})", "bin:",
       "skybox: None", R"(map:2 "textures" map:0 "textures" map:0)", "duplicate field `textures`"},
      {"MeshAsset", io<MeshAsset>(), in_catalogue("meshes"),
       R"({"source":{"Path":{"path":"a.obj","using_meshes":["b","a"]}},"collision_cooking":"Sdf"})",
       nullptr, nullptr, R"(map:1 "source" "File")",
       "unknown variant `File`, expected `Path` or `Buffer`"},
      {"Hierarchy", io<Hierarchy>(), in_world("hierarchy"),
       R"({"bodies":[{"link":{"name":"base"}}],"geoms":[{}]})", "bin:", "bodies: []", "bin:00",
       "invalid type: integer `0`, expected a sequence"},
      {"Visual", io<Visual>(), in_world("visual"),
       R"({"haze":[1,0.5,0,1],"fog_color":[0,0,0,1],"ssao":true})", "bin:", "fog_end: 5000.0",
       R"(map:1 "haze" arr:3 1 1 1)", "invalid length 3, expected an array of length 4"},
      {"Visual", io<Visual>(), in_world("visual"), "{}", nullptr, nullptr,
       R"(map:1 "dir_shadow_size" u64:4294967296)",
       "invalid value: integer `4294967296`, expected u32"},
      {"Include", io<Include>(), "", R"({"path":"a.json","name":"n","use_visual":true})", nullptr,
       nullptr, R"(arr:1 "a.json")", "invalid length 3, expected struct Include with 8 elements"},
      {"Inertia", io<Inertia>(), kGeom + R"(map:1 "inertial" )",
       R"({"mass":1.5,"diag_inertia":[1,2,3]})", nullptr, nullptr, R"(map:2 "mass" nil "mass" 2)",
       "duplicate field `mass`"},
      {"BuildinAttr", io<BuildinAttr>(), kTextureSource + R"(map:1 "Gradient" )",
       R"({"rgb1":[1,0,0],"rgb2":[0,0,1],"width":256,"height":256,"mark":"Cross","markrgb":[1,1,1]})",
       nullptr, nullptr, R"(map:1 "mark" map:1 "Cross" 0)", "wrong msgpack marker FixPos(0)"},
      {"DynamicTextureDesc", io<DynamicTextureDesc>(), kTextureSource + R"(map:1 "Dynamic" )",
       R"({"height":32,"width":64})", nullptr, nullptr, R"(map:1 "channels" 300)",
       "invalid value: integer `300`, expected u8"},
      {"DirectionalLightDesc", io<DirectionalLightDesc>(), kLightType + R"(map:1 "Directional" )",
       R"({"illuminance":5000})", "bin:", "illuminance: 100000.0", "arr:2 2 3",
       "array had incorrect length, expected 1"},
      {"WeldConstraintType", io<WeldConstraintType>(), kWeld,
       R"({"SitePair":{"site_b":"s2","site_a":"s1","torque_scale":1}})", nullptr, nullptr,
       R"(map:1 "SitePair" arr:2 "s1" "s2")",
       "invalid length 2, expected struct variant WeldConstraintType::SitePair with 3 elements"},
      {"HFieldSourceType", io<HFieldSourceType>(),
       kHField + R"(map:5 "ncol" 2 "nrow" 2 "size" arr:2 1 1 "height_scale" 1 "source_type" )",
       R"({"Path":{"path":"terrain.png"}})", nullptr, nullptr, R"(map:1 "Path" arr:1 "t.png")",
       "invalid length 1, expected struct variant HFieldSourceType::Path with 2 elements"},
      {"PositionParam", io<PositionParam>(), kActuatorType + R"(map:1 "Position" )",
       R"({"kp":100,"damping_value":1,"damping_type":"Dampratio","timeconst":0.01})", nullptr,
       nullptr, R"(map:1 "damping_type" 2)",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"ContactSensorReport", io<ContactSensorReport>(),
       in_sensors("contact") +
           R"(map:4 "match_" map:1 "GeomPair" arr:2 "a" "b" "max_num" 1 "reduce" "None_" )"
           R"("report" )",
       "[true,false,false,true,false,false,false]", nullptr, nullptr, "bin:01",
       "invalid type: integer `1`, expected a boolean"},
      {"GaussianCloudSpec", io<GaussianCloudSpec>(), in_catalogue("gaussian_clouds"),
       R"({"source":{"path":"c.ply","content_type":"x/y"}})", "bin:", "path: \"\"",
       "arr:2 map:0 map:0", "array had incorrect length, expected 1"},
      {"SpotLightDesc", io<SpotLightDesc>(), kLightType + R"(map:1 "Spot" )",
       R"({"range":5,"intensity":10.5})", "bin:641e",
       "intensity: 100.0, outer_angle: 30.0, inner_angle: 45.0, range: 20.0", "arr:6 1 2 3 4 5 6",
       "array had incorrect length, expected 5"},
      {"ImpedanceSpring", io<ImpedanceSpring>(),
       kEquality + R"(map:3 "connects" arr:0 "welds" arr:0 "joints" arr:1 map:4 "active" true )"
                   R"("joint_a" "a" "polycoeff" arr:5 0 1 0 0 0 "spring" )",
       R"({"spring":{"k":1,"d":2},"impedance":[0.9,0.95,0.001,0.5,2]})", nullptr, nullptr,
       R"(map:1 "impedance" arr:5 1 1 1 1 1)", "missing field `spring`"},
      {"Extension", io<Extension>(), in_world("extension"),
       R"({"plugins":{"p":{"name":"n","instances":[{"name":"i","config":{"mode":"fast"}}]}}})",
       nullptr, nullptr, R"(map:1 "plugins" bin:)", "invalid type: byte array, expected a map"},
      {"MeshData", io<MeshData>(),
       in_catalogue("meshes") + R"(map:1 "source" map:1 "Buffer" map:1 "data" )",
       R"({"vertices":[[0,0,0],[1,0,0],[0,1,0]],"triangles":[[0,1,2]],"texcoord":null,)"
       R"("normal":[[0,0,1],[0,0,1],[0,0,1]],"tangents":null,"name":"tri"})",
       nullptr, nullptr,
       R"(map:5 "vertices" arr:0 "triangles" nil "texcoord" nil "normal" nil "name" "q")",
       "missing field `tangents`"},
      {"HFieldSource", io<HFieldSource>(), kHField,
       R"({"ncol":64,"nrow":32,"size":[10,5],"height_scale":0.5,"source_type":{"Path":{"path":"t.png"}}})",
       nullptr, nullptr, "bin:040401", "invalid type: integer `1`, expected an array of length 2"},
      {"PhysicsMaterial", io<PhysicsMaterial>(), kGeom + R"(map:1 "physics_material" )",
       R"({"contact_model":{"Hard":{"bounciness":0,"erp":0.2}},"force_mix":0,"density":1000,)"
       R"("friction":[1,0.005,0.0001],"condim":3})",
       nullptr, nullptr, "bin:01", "invalid type: integer `1`, expected enum ConstraintForceModel"},
      {"CollisionMask", io<CollisionMask>(), kGeom + R"(map:1 "collision_mask" )",
       R"({"collide_group":1,"collide_with":4294967295})", "bin:010203",
       "collide_group: 1, collide_with: 2", R"(map:1 "collide_group" f64:1.0)",
       "invalid type: floating point `1.0`, expected u32"},
      {"AmbientLight", io<AmbientLight>(), in_world("visual") + R"(map:1 "ambient_light" )",
       R"({"brightness":500})", "bin:", "brightness: 2000.0", "arr:3 800 arr:3 1 1 1 0",
       "array had incorrect length, expected 2"},
      {"Probe", io<Probe>(), in_world("visual") + R"(map:1 "probes" arr:1 )",
       R"({"position":[0,0,1],"scale":[2,2,2]})", nullptr, nullptr,
       R"(map:2 "texture" nil "texture" "t")", "duplicate field `texture`"},
      {"JointTendon", io<JointTendon>(), in_world("tendon_set") + R"(map:1 "joint_tendons" arr:1 )",
       R"({"joints":[{"joint_name":"j1","weight":2}],"limit_force":[[1,2],[0.9,0.95,0.001,0.5,2]],)"
       R"("spring_length":{"Fixed":0.5},"frictionloss":0,"friction_damping":[0,0]})",
       nullptr, nullptr, R"(map:1 "joints" map:1 "a" 1)", "invalid type: map, expected a sequence"},
      {"GeneralParam", io<GeneralParam>(), kActuatorType + R"(map:1 "General" )",
       R"({"dyntype":"None_","actearly":false,"gain":"Fixed","bias":"None_","dynprm":[],)"
       R"("gainprm":[1],"biasprm":[0,0,0],"actrange":[-1,1]})",
       nullptr, nullptr, R"(map:1 "dyntype" map:1 "Filter" 1)", "wrong msgpack marker FixPos(1)"},
      {"SensorSet", io<SensorSet>(), in_world("sensors"),
       R"({"subtree":[],"frame":[],"joint":[],"touch":[{"site":"s"}],"contact":[],"lidar":[]})",
       nullptr, nullptr, R"(map:6 "subtree" arr:0 "frame" arr:0 "joint" arr:0 "touch" bin:05)",
       "invalid type: integer `5`, expected struct TouchSensor"},
      {"ContactSensor", io<ContactSensor>(), in_sensors("contact"),
       R"({"match_":{"GeomPair":["a","b"]},"max_num":1,"report":[true,true,true,true,true,true,true],"reduce":"NetForce"})",
       nullptr, nullptr, R"(map:1 "reduce" map:1 "MaxForce" 1)", "wrong msgpack marker FixPos(1)"},
      {"Link", io<Link>(), kLink, R"({"name":"base","children":[{},{}],"gravcomp":1})",
       "bin:", "gravcomp: 0.0", R"(map:1 "local_rotation" arr:3 0 0 1)",
       "invalid length 3, expected a matrix array"},
      {"Range", io<Range>(), kJoint + R"(map:1 "pos_limit" )", R"({"upper":2,"lower":1})",
       "bin:0102", "Range { lower: 1.0, upper: 2.0 }", "arr:3 1 2 3",
       "array had incorrect length, expected 2"},
      {"SpringDamper", io<SpringDamper>(), "",
       R"({"coeff":{"StiffnessDamping":[100,10]},"target_pos":0.5})", nullptr, nullptr,
       R"(map:1 "target_pos" f64:0.5)", "missing field `coeff`"},
      {"SimulateOption", io<SimulateOption>(), in_world("simulate_option"),
       R"({"timestep":0.002,"constraint_solver_iterations":50,"constraint_solver_tolerance":0.0001,)"
       R"("friction_model":1,"solver_type":"Newton","disable_constraints":false,)"
       R"("disable_contacts":false,"disable_actuators":false,"disable_frictionloss":false,)"
       R"("disable_equality":false,"disable_limit":false,"disable_damping":false,)"
       R"("disable_gravity":false,"safty_damping_clamp":true,"gravity":[0,0,-9.81]})",
       nullptr, nullptr, R"(map:1 "solver_type" "newton")",
       "unknown variant `newton`, expected one of `PGS`, `PGSIMPR`, `Newton`"},
      {"MeshSource", io<MeshSource>(), in_catalogue("meshes") + R"(map:1 "source" )",
       R"({"Path":["meshes/robot.glb",["base","arm","base"]]})", nullptr, nullptr,
       R"(map:1 "Path" arr:0)",
       "invalid length 0, expected struct variant MeshSource::Path with 2 elements"},
      {"MeshTransform", io<MeshTransform>(),
       in_catalogue("meshes") + R"(map:2 "source" map:1 "Path" map:1 "path" "a" "transform" )",
       R"({"rotation":[0,0,0,2]})", nullptr, nullptr, "arr:2 nil nil",
       "invalid length 2, expected struct MeshTransform with 3 elements"},
      {"Texture", io<Texture>(), kTexture,
       R"({"source":{"File":"a.png"},"type_":"Skybox","color_space":"Srgb","gen_mipmaps":true,)"
       R"("grid_size":[2,3],"grid_layout":["Right","Left","Up","Down","Front","Back"]})",
       nullptr, nullptr, R"(map:1 "type_" 6)",
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {"Layer", io<Layer>(), in_catalogue("materials") + R"(map:1 "layers" arr:1 )",
       R"({"texture_name":"t","role":"DetailNormal"})", nullptr, nullptr, R"(arr:3 nil "Rgb" 0)",
       "array had incorrect length, expected 2"},
      {"Light", io<Light>(), in_hierarchy("lights"),
       R"({"type_":{"Rect":{"intensity":500,"normalize":true}},"cast_shadows":false,"mode":{"TargetBody":"b"}})",
       "bin:", "cast_shadows: true", R"(map:1 "mode" map:1 "Fixed" true)",
       "wrong msgpack marker True"},
      {"EqualityJoint", io<EqualityJoint>(),
       kEquality + R"(map:3 "connects" arr:0 "welds" arr:0 "joints" arr:1 )",
       R"({"active":true,"spring":[[1,2],[0.9,0.95,0.001,0.5,2]],"joint_a":"a","polycoeff":[0,1,0,0,0]})",
       nullptr, nullptr, R"(map:1 "polycoeff" arr:4 0 1 0 0)",
       "invalid length 4, expected an array of length 5"},
      {"EqualityWeld", io<EqualityWeld>(),
       kEquality + R"(map:3 "connects" arr:0 "joints" arr:0 "welds" arr:1 )",
       R"({"name":"w","active":false,"spring":[[1,2],[0.9,0.95,0.001,0.5,2]],)"
       R"("weld_type":{"LinkAnchor":["a",null,[0,0,1],null,1.5]}})",
       nullptr, nullptr, "bin:07", "invalid type: integer `7`, expected option"},
      {"WeldConstraintType", io<WeldConstraintType>(), kWeld,
       R"({"LinkAnchor":["a",null,[0,0,1],[0,0,0,0,0,0,1],1.5]})", nullptr, nullptr,
       "map:1 2 map:0", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"ConnectConstraintType", io<ConnectConstraintType>(), kConnect,
       R"({"SitePair":{"site_a":"a","site_b":"b"}})", nullptr, nullptr,
       R"(map:1 "SitePair" map:1 "site_b" "s")", "missing field `site_a`"},
      {"Impedance", io<Impedance>(), "", "[0.9,0.95,0.001,0.5,2]", nullptr, nullptr,
       R"(map:4 "d0" f64:0.9 "dmax" f64:0.95 "width" f64:0.001 "middle" f64:0.5)",
       "missing field `power`"},
      {"ForceOverride", io<ForceOverride>(), kOverride, R"({"Impedance":{}})", nullptr, nullptr,
       R"(map:1 "Hard" arr:3 0 f64:0.2 1)", "array had incorrect length, expected 2"},
      {"PointLightDesc", io<PointLightDesc>(), kLightType + R"(map:1 "Point" )", R"({"range":5})",
       "bin:0a03", "intensity: 10.0, radius: 3.0, range: 20.0", R"(map:1 "intensity" "bright")",
       "wrong msgpack marker FixStr(6)"},
      {"FrameSensor", io<FrameSensor>(), in_sensors("frame"),
       R"({"object_type":{"Site":"s"},"ref_frame":{"Object":{"Link":"l"}},"sensor_type":"FramePos"})",
       nullptr, nullptr, "bin:", "invalid length 0, expected struct FrameSensor with 4 elements"},
      {"SubtreeSensor", io<SubtreeSensor>(), in_sensors("subtree"),
       R"({"link":"l","type_":"AngMom"})", nullptr, nullptr, R"(map:2 "link" "l" "type_" 3)",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"TouchSensor", io<TouchSensor>(), in_sensors("touch"), R"([null,"s"])", nullptr, nullptr,
       "arr:1 nil", "invalid length 1, expected struct TouchSensor with 2 elements"},
      {"LidarPattern", io<LidarPattern>(),
       in_sensors("lidar") + R"(map:3 "site" "s" "cutoff" 10 "pattern" )",
       R"({"Rings":{"elevations":[10,20],"hscan":null,"hrange":[0,360]}})", nullptr, nullptr,
       R"(map:1 "Rings" arr:2 arr:0 nil)",
       "invalid length 2, expected struct variant LidarPattern::Rings with 3 elements"},
      {"LidarPattern", io<LidarPattern>(),
       in_sensors("lidar") + R"(map:3 "site" "s" "cutoff" 10 "pattern" )",
       R"({"Explicit":{"beams":[[0,10],[90,-5]]}})", nullptr, nullptr, R"(map:1 "Explicit" arr:0)",
       "invalid length 0, expected struct variant LidarPattern::Explicit with 1 element"},
      {"Body", io<Body>(), in_hierarchy("bodies"),
       R"({"link":{},"mocap":true,"free":{"friction_loss":1,"armature":2}})",
       "bin:", "mocap: false", R"(map:1 "free" map:0)", "missing field `friction_loss`"},
      {"FreeJoint", io<FreeJoint>(), in_hierarchy("bodies") + R"(map:1 "free" )", "[null,1,2]",
       nullptr, nullptr, "bin:010203", "invalid type: integer `1`, expected option"},
      {"Site", io<Site>(), in_hierarchy("sites"),
       R"({"position":[0,0,0],"orientation":[0,0,0,1],"shape":"Box","group":255,"rgba":[1,0,0,1],)"
       R"("size":[0.1,0.1,0.1],"from_to":[0,0,0,1,1,1]})",
       nullptr, nullptr, R"(map:1 "shape" 4)",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"Camera", io<Camera>(), in_hierarchy("cameras"),
       R"({"position":[1,2,3],"orientation":[0,0,0,1],"position_track":"Free",)"
       R"("rotation_track":"LookAtLink","orthographic":false,"fovy":45,"depth_only":false,)"
       R"("znear":0.1,"zfar":100,"track_position_speed":1,"track_rotation_speed":1,)"
       R"("resolution_x":640,"resolution_y":4294967296})",
       nullptr, nullptr, "bin:030102", "invalid type: integer `3`, expected option"},
      {"FreeCamera", io<FreeCamera>(), in_world("free_camera"),
       R"({"orthographic":false,"fovy":45,"azimuth":90,"elevation":-30})", nullptr, nullptr,
       "bin:", "invalid length 0, expected struct FreeCamera with 4 elements"},
      {"SsgiSettings", io<SsgiSettings>(), in_world("visual") + R"(map:1 "ssgi" )",
       R"({"active":true,"resolution_scale":2,"ray_count":4,"step_count":8,"thickness":0.5,)"
       R"("intensity":1,"gi_denoise_offset":1,"r_ray_count":64,"r_denoise_offset":1})",
       nullptr, nullptr, R"(map:1 "active" f64:2.0)",
       "invalid type: floating point `2.0`, expected a boolean"},
      {"ToneMapping", io<ToneMapping>(), in_world("visual") + R"(map:1 "tonemapping" )",
       R"({"method":"Aces"})", nullptr, nullptr, R"(map:1 "method" map:1 "Aces" 0)",
       "wrong msgpack marker FixPos(0)"},
      {"SensorVisual", io<SensorVisual>(), in_world("visual") + R"(map:1 "sensor" )",
       R"({"lidar_point_cloud":{"point_size_px":2}})", "bin:", "point_size_px: 3.0",
       "arr:2 map:0 map:0", "array had incorrect length, expected 1"},
      {"Joint", io<Joint>(), kJoint,
       R"({"type_":"Slide","axis":[0,0,1],"limit_force":{"ForceSpring":{"k":1,"d":2}}})",
       "bin:", "type_: Revolute", R"(map:1 "type_" "Hinge")",
       "unknown variant `Hinge`, expected one of `Revolute`, `Slide`, `Ball`"},
      {"EqualityConstraintSet", io<EqualityConstraintSet>(), kEquality,
       R"({"connects":[],"welds":[],"joints":[]})", nullptr, nullptr,
       R"(map:2 "connects" arr:0 "joints" arr:0)", "missing field `welds`"},
      {"Keyframe", io<Keyframe>(), in_world("keyframes") + "arr:1 ",
       R"([null,0.5,[1,2],[],[0.25]])", nullptr, nullptr, R"(arr:1 "home")",
       "invalid length 1, expected struct Keyframe with 5 elements"},
      {"CompileOptions", io<CompileOptions>(), in_world("compile_options"),
       R"({"shape_fit":"Aabb"})", "bin:", "shape_fit: InertiaBox", R"(map:1 "shape_fit" "aabb")",
       "unknown variant `aabb`, expected `Aabb` or `InertiaBox`"},
      {"CoACDConfig", io<CoACDConfig>(), kSimulateHead,
       R"([0.05,-1,"Off",50,2000,20,150,3,false,true,false,256,false,0.01,{"Box":null},0,true])",
       nullptr, nullptr, "bin:0102",
       "invalid length 2, expected struct CoACDConfig with 17 elements"},
      {"GaussianSplat", io<GaussianSplat>(), in_hierarchy("gaussian_splats"),
       R"({"asset":"cloud","opacity":0})", "bin:", "splat_scale: 1.0", R"(map:1 "group" 256)",
       "invalid value: integer `256`, expected u8"},
      {"SceneStatistic", io<SceneStatistic>(), in_world("statistic"),
       R"({"extent":null,"center":[1,2,3]})", nullptr, nullptr, R"(map:1 "extent" arr:2 1 2)",
       "invalid length 2, expected an array of length 3"},
      {"TendonSet", io<TendonSet>(), in_world("tendon_set"), "[[]]", nullptr, nullptr,
       R"(map:1 "joint_tendons" map:0)", "invalid type: map, expected a sequence"},
      {"HeadLight", io<HeadLight>(), in_world("visual") + R"(map:1 "head_light" )", "[200]",
       "bin:", "luminous_power: 1000.0", R"(map:1 "color" arr:4 1 1 1 1)",
       "array had incorrect length, expected 3"},
      {"FrequencyDampingRatio", io<FrequencyDampingRatio>(), "", "[2,0.5]", "bin:030109",
       "w: 3.0, z: 1.0", R"(map:1 "W" 1)", "missing field `w`"},
      {"CollisionIgnores", io<CollisionIgnores>(), in_world("collision_ignores"),
       R"({"link_pairs":[["a","b"],["c","d"]]})", nullptr, nullptr, "arr:0",
       "invalid length 0, expected struct CollisionIgnores with 1 element"},
      {"CollisionIgnores", io<CollisionIgnores>(), in_world("collision_ignores"),
       R"({"link_pairs":[]})", nullptr, nullptr, R"(map:1 "link_pairs" bin:07)",
       "invalid type: integer `7`, expected an array of length 2"},
      {"ImpedanceDamping", io<ImpedanceDamping>(), "", R"({"damping":100,"impedance":0})",
       "bin:030405", "damping: 3.0, impedance: 4.0", "nil",
       "invalid type: unit value, expected struct ImpedanceDamping"},
      {"HFieldSourceType", io<HFieldSourceType>(),
       kHField + R"(map:5 "ncol" 2 "nrow" 2 "size" arr:2 1 1 "height_scale" 1 "source_type" )",
       R"({"Buffer":[[1,2,3],"t"]})", nullptr, nullptr, R"(map:1 "Buffer" arr:1 arr:1 1)",
       "invalid length 1, expected struct variant HFieldSourceType::Buffer with 2 elements"},
      {"Geometry", io<Geometry>(), kGeom, R"({"shape":"Box","priority":3,"size":[1,2,3]})",
       "bin:", "shape: Sphere", R"(map:1 "visual" map:0)", "missing field `group`"},
      {"LidarSensor", io<LidarSensor>(), in_sensors("lidar"),
       R"({"site":"s","cutoff":30,"exclude":"parentsubtree","hz":10})", nullptr, nullptr,
       R"(map:2 "site" "s" "cutoff" "30")", "wrong msgpack marker FixStr(2)"},
      {"Material", io<Material>(), in_catalogue("materials"),
       R"({"name":"m","alpha_mode":{"Mask":0.5},"tex_origin":"BottomLeft","metallic":0.9})",
       "bin:", "metallic: 0.5", "bin:05", "invalid type: integer `5`, expected a string"},
      {"JointSensor", io<JointSensor>(), in_sensors("joint"), R"([null,"j","JointVel"])", nullptr,
       nullptr, R"(map:1 "type_" 2)",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  };
}

}  // namespace

TEST(MsgpackCorpus, EveryRecordAloneAndInsideAWorld) {
  for (const Case& c : corpus()) {
    SCOPED_TRACE(c.record);
    if (c.json != nullptr) {
      EXPECT_EQ(c.io.accepts(c.json, c.at), "") << c.json;
    }
    if (c.bin != nullptr) {
      const Bytes bytes = msgpack_bytes(c.bin);
      const std::string alone = c.io.outcome(bytes);
      EXPECT_NE(alone.find(c.shows), std::string::npos) << c.bin << ": " << alone;
      if (!c.at.empty()) {
        EXPECT_NE(world_outcome(c.at, bytes).find(c.shows), std::string::npos) << c.bin;
      }
    }
    if (c.refused != nullptr) {
      const Bytes bytes = msgpack_bytes(c.refused);
      EXPECT_EQ(c.io.outcome(bytes), c.error) << c.refused;
      if (!c.at.empty()) {
        EXPECT_EQ(world_outcome(c.at, bytes), c.error) << c.refused;
      }
    }
  }
}
