// Documents that read: value forms, enumeration forms and sequence forms.
#include <gtest/gtest.h>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

namespace {
template <class T>
std::string read_text(const char* doc) {
  auto r = read_json<T>(doc);
  return r ? debug_text(*r) : "error: " + r.error().text();
}
}  // namespace

TEST(JsonReads, FormsOfRecordsAndEnumerations) {
  EXPECT_EQ(read_json<World>(R"(["w"])").value().name, "w");
  EXPECT_EQ(read_json<World>(R"({"name": "w"})").value(), read_json<World>(R"(["w"])").value());
  EXPECT_EQ(read_text<Include>(R"({"path": "a.json"})"),
            "Include { path: \"a.json\", position: [[0.0, 0.0, 0.0]], orientation: [0.0, 0.0, 0.0, "
            "1.0], name: None, use_visual: false, use_compile_options: false, use_simulate_option: "
            "false, use_statistics: false }");
  EXPECT_EQ(read_text<Joint>(R"({"type": "Slide"})"), debug_text(Joint{}));
  Joint ball;
  ball.name = "j";
  ball.type_ = JointType::Ball;
  EXPECT_EQ(read_text<Joint>(R"(["j", "Ball"])"), debug_text(ball));
  EXPECT_EQ(read_text<Quatf>("[0, 0, 0, 2]"), "[0.0, 0.0, 0.0, 2.0]");
  EXPECT_EQ(read_text<AlphaMode>(R"({"Mask": 0.5})"), "Mask(0.5)");
  EXPECT_EQ(read_text<AlphaMode>(R"({"Blend": null})"), "Blend");
  EXPECT_EQ(read_text<AlphaMode>(R"("Mask")"),
            "error: invalid type: unit variant, expected newtype variant at line 1 column 6");
  EXPECT_EQ(read_text<TrackMode>(R"({"TargetBody": "b"})"), "TargetBody(\"b\")");
  EXPECT_EQ(read_text<FrameSensorRef>(R"({"Object": {"Site": "s"}})"), "Object(Site(\"s\"))");
  EXPECT_EQ(read_text<SpringLengthType>(R"({"Range": [0.1, 0.2]})"),
            "Range(Range { lower: 0.1, upper: 0.2 })");
  EXPECT_EQ(read_text<ForceOverride>(R"({"Impedance": {"spring": null}})"),
            "Impedance { spring: None, impedance: None }");
  EXPECT_EQ(read_text<ConstraintForceModel>(R"({"Hard": [0.5, 0.2]})"),
            "Hard { bounciness: 0.5, erp: 0.2 }");
  EXPECT_EQ(read_text<MeshSource>(R"({"Path": {"path": "a.obj", "using_meshes": ["m", "m"]}})"),
            "Path { path: \"a.obj\", using_meshes: {\"m\"} }");
  EXPECT_EQ(read_text<MeshAsset>(R"([{"Path": ["a.obj"]}])"),
            "MeshAsset { source: Path { path: \"a.obj\", using_meshes: {} }, transform: "
            "MeshTransform { position: None, rotation: None, scale: None }, collision_cooking: "
            "Default }");
  EXPECT_EQ(read_text<MeshTransform>("[null, null]"),
            "error: invalid length 2, expected struct MeshTransform with 3 elements at line 1 "
            "column 12");
  EXPECT_EQ(
      read_text<TextureSource>(R"({"Dynamic": {"width": 256, "height": 128}})"),
      "Dynamic(DynamicTextureDesc { width: 256, height: 128, channels: 3, per_instance: false })");
  EXPECT_EQ(
      read_text<Texture>(
          R"({"source": {"File": "a.png"}, "type_": "Skybox", "color_space": "Linear",
      "gen_mipmaps": true, "grid_layout": ["Right", "Left"]})"),
      "Texture { name: None, source: File(\"a.png\"), type_: Skybox, color_space: Linear, "
      "gen_mipmaps: true, compress: false, grid_size: None, grid_layout: Some([Right, Left]) }");
  EXPECT_EQ(read_text<SimulateOption>(
                "[0.01, null, 100, 0.001, 2, \"PGS\", false, false, false, false, false, false, "
                "false, false, true, null, null, null]"),
            debug_text(SimulateOption{}));
  EXPECT_EQ(read_text<Extension>(R"({"plugins": {"a": {"name": "x", "instances": []},
                                                 "a": {"name": "y", "instances": []}}})"),
            "Extension { plugins: {\"a\": Plugin { name: \"y\", instances: [] }} }");
  EXPECT_EQ(read_text<CompileOptions>("[]"), "CompileOptions { shape_fit: InertiaBox }");
  EXPECT_EQ(read_text<Keyframe>(R"([null, 1.5])"),
            "Keyframe { name: None, time: Some(1.5), dof_pos: [], dof_vel: [], ctrl: [] }");
  EXPECT_NE(read_text<Geometry>(R"({"margin": 1e40, "gap": -1e40})").find("margin: inf, gap: -inf"),
            std::string::npos);
}
