// The debug text form, driven by the record and variant tables.
#include <gtest/gtest.h>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavel-utils/text.h"

using namespace brevant_scene_descriptor;

TEST(DebugText, ValueForms) {
  EXPECT_EQ(debug_text(Range{0.0f, 1.0f}), "Range { lower: 0.0, upper: 1.0 }");
  EXPECT_EQ(debug_text(Color{{1.0f, 0.0f, 0.0f, 1.0f}}), "Color([1.0, 0.0, 0.0, 1.0])");
  EXPECT_EQ(
      debug_text(Keyframe{std::string("x"), 0.00001f, {1.5e16f}, {}, {}}),
      "Keyframe { name: Some(\"x\"), time: Some(1e-5), dof_pos: [1.5e16], dof_vel: [], ctrl: [] }");
  EXPECT_EQ(debug_text(ActuatorType{ActuatorType::Velocity{10.0f}}), "Velocity(10.0)");
  EXPECT_EQ(debug_text(ActuatorType{ActuatorType::Motor{}}), "Motor");
  EXPECT_EQ(debug_text(PositionParam{10.0f, 1.5f, DampingType::Kv, 0.0f}),
            "PositionParam { kp: 10.0, damping_value: 1.5, damping_type: Kv, timeconst: 0.0 }");
  EXPECT_EQ(debug_text(ActuatorTarget{ActuatorTarget::Joint{"hinge"}}), "Joint(\"hinge\")");
  EXPECT_EQ(debug_text(ConstraintForceModel{ConstraintForceModel::ForceSpring{{2500.0f, 100.0f}}}),
            "ForceSpring(StiffnessDamping { k: 2500.0, d: 100.0 })");
  EXPECT_EQ(debug_text(ConstraintForceModel{ConstraintForceModel::Hard{0.0f, 0.2f}}),
            "Hard { bounciness: 0.0, erp: 0.2 }");
  EXPECT_EQ(debug_text(ForceOverride{ForceOverride::Impedance{}}),
            "Impedance { spring: None, impedance: None }");
  EXPECT_EQ(debug_text(ContactMatch{ContactMatch::GeomPair{{"a", "b"}}}), "GeomPair(\"a\", \"b\")");
  EXPECT_EQ(debug_text(LidarExclude::None_), "None_");
  EXPECT_EQ(debug_text(Include{}.position), "[[0.0, 0.0, 0.0]]");
  EXPECT_EQ(debug_text(Quatf{}), "[0.0, 0.0, 0.0, 1.0]");
  MeshSource::Path mesh{"dir/a \"b\".obj", {"m"}};
  EXPECT_EQ(debug_text(MeshSource{mesh}),
            "Path { path: \"dir/a \\\"b\\\".obj\", using_meshes: {\"m\"} }");
  // The kavel_debug hook makes records printable by the shared text module too.
  EXPECT_EQ(kavel_utils::debug_string(std::optional<Range>(Range{})),
            "Some(Range { lower: 0.0, upper: 0.0 })");
}

TEST(DebugText, DefaultWorldPrintsEveryField) {
  const std::string text = debug_text(World{});
  EXPECT_EQ(
      text.rfind("World { name: \"\", assets: AssetSpecs { meshes: {}, materials: {}, textures: "
                 "{}, skybox: None, hfields: {}, gaussian_clouds: {} }, hierarchy: Hierarchy { "
                 "bodies: [], geoms: [], lights: [], cameras: [], sites: [], gaussian_splats: [] "
                 "}, actuators: [], ",
                 0),
      0u);
  EXPECT_NE(text.find("free_camera: FreeCamera { orthographic: false, fovy: 45.0, azimuth: 90.0, "
                      "elevation: -45.0 }"),
            std::string::npos);
  EXPECT_NE(text.find("timestep: 0.01, gravity: None, constraint_solver_iterations: 100, "),
            std::string::npos);
  EXPECT_TRUE(
      text.ends_with("compile_options: CompileOptions { shape_fit: InertiaBox }, "
                     "source_path: None }"));
}

TEST(DebugText, WorldWithOneOfEachRecord) {
  const char* doc = R"({
    "name": "w",
    "assets": {"meshes": {"m": {"source": {"Path": {"path": "a.obj"}}}},
               "materials": {"mat": {"alpha_mode": {"Mask": 0.5}}},
               "textures": {"t": {"source": {"Checker": [[1,1,1],[0,0,0],512,512,"None_",[1,0,0]]},
                                  "type_": "D2", "color_space": "Srgb", "gen_mipmaps": true}},
               "hfields": {"h": {"ncol": 2, "nrow": 2, "size": [1, 1], "height_scale": 1,
                                 "source_type": {"Buffer": {"hfield": [0, 1, 2], "name": "h"}}}},
               "gaussian_clouds": {"g": {}}},
    "hierarchy": {"bodies": [{"link": {"name": "base", "joints": [{"type_": "Ball"}],
                                       "geoms": [{"shape": "Box", "inertial": {"mass": 2}}]},
                              "free": null}],
                  "sites": [{"position": [1, 2, 3], "orientation": [0, 0, 0, 1], "shape": "Box",
                             "group": 1, "rgba": [1, 0, 0, 1], "size": [1, 1, 1]}]},
    "actuators": [{"actuator_type": {"Velocity": 10}, "target": {"Joint": "hinge"},
                   "ctrlrange": {"lower": 0, "upper": 1}, "gear": [1, 0, 0, 0, 0, 0]}],
    "tendon_set": {"joint_tendons": [{"joints": [{"joint_name": "j", "weight": 1}],
        "limit_force": {"spring": {"k": 1, "d": 2}, "impedance": [0.9, 0.95, 0.001, 0.5, 2]},
        "spring_length": {"Fixed": 0.25}, "frictionloss": 0.00001,
        "friction_damping": {"damping": 1, "impedance": 0}}]},
    "sensors": {"subtree": [], "frame": [], "joint": [], "touch": [],
                "contact": [{"match_": {"GeomPair": ["a", "b"]}, "max_num": 0,
                             "report": [true, false, false, false, false, false, false],
                             "reduce": "None_"}],
                "lidar": [{"site": "s", "cutoff": 5, "exclude": "none"}]}
  })";
  auto w = parse_world_json(doc);
  ASSERT_TRUE(w) << w.error().text();
  const std::string text = debug_text(*w);
  for (
      const char* part : {
          "meshes: {\"m\": MeshAsset { source: Path { path: \"a.obj\", using_meshes: {} }, "
          "transform: MeshTransform { position: None, rotation: None, scale: None }, "
          "collision_cooking: Default }}",
          "alpha_mode: Mask(0.5)",
          "source: Checker(BuildinAttr { rgb1: [1.0, 1.0, 1.0], rgb2: [0.0, 0.0, 0.0], width: "
          "512.0, "
          "height: 512.0, mark: None_, markrgb: [1.0, 0.0, 0.0] })",
          "source_type: Buffer { hfield: [0.0, 1.0, 2.0], name: \"h\" }",
          "gaussian_clouds: {\"g\": GaussianCloudSpec { source: GaussianCloudSource { path: \"\", "
          "content_type: None } }}",
          "Link { name: Some(\"base\"), local_rotation: [0.0, 0.0, 0.0, 1.0], "
          "local_translation: [[0.0, 0.0, 0.0]], inertial: Inertia { pos: None, orientation: None, "
          "mass: None, diag_inertia: None }",
          "pos_limit: Range { lower: -inf, upper: inf }",
          "limit_force: AccelerationSpring(StiffnessDamping { k: 2500.0, d: 100.0 })",
          "inertial: Inertia { pos: None, orientation: None, mass: Some(2.0), diag_inertia: None }",
          "contact_model: Impedance(ImpedanceSpring { spring: StiffnessDamping { k: 2500.0, d: "
          "100.0 }, "
          "impedance: Impedance { d0: 0.9, dmax: 0.95, width: 0.001, middle: 0.5, power: 2.0 } })",
          "friction: [1.0, 0.005, 0.0001]",
          "Site { name: None, position: [[1.0, 2.0, 3.0]], orientation: [0.0, 0.0, 0.0, 1.0], "
          "shape: Box, group: 1, material: None, rgba: Color([1.0, 0.0, 0.0, 1.0]), "
          "size: [1.0, 1.0, 1.0], from_to: None }",
          "Actuator { name: None, actuator_type: Velocity(10.0), target: Joint(\"hinge\"), "
          "ctrlrange: Some(Range { lower: 0.0, upper: 1.0 }), forcerange: None, "
          "gear: [1.0, 0.0, 0.0, 0.0, 0.0, 0.0] }",
          "spring_length: Fixed(0.25), frictionloss: 1e-5",
          "match_: GeomPair(\"a\", \"b\")",
          "pattern: Grid { hscan: Some(1), vscan: 1, hrange: [0.0, 0.0], vrange: [0.0, 0.0] }, "
          "exclude: None_, reportrate: None, hz: None",
      }) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
  }
}
