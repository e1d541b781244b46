// Documents read into records: record defaults, list gathering, choice lists,
// ignored keys and the debug text form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brevant-scene-descriptor/merge.h"
#include "brevant-scene-descriptor/reflect/debug.h"
#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/tables/all.h"

namespace {

using namespace mjcf_parser;

Mujoco read_ok(const std::string& doc, std::vector<IgnoredMjcfField>* ignored = nullptr) {
  auto r = read_mjcf_mujoco(doc);
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return {};
  }
  if (ignored) *ignored = r->ignored;
  return std::move(r->model);
}

template <class T>
std::string dbg(const T& v) {
  std::string out;
  brevant_scene_descriptor::reflect::debug_value(out, v);
  return out;
}

TEST(MjcfReads, VisualAndTextureDefaults) {
  const Mujoco m = read_ok("<mujoco><visual/><asset><texture/></asset></mujoco>");
  ASSERT_EQ(m.visual.size(), 1u);
  const Visual& v = m.visual[0];
  EXPECT_EQ(v.head_light.ambient, (Vec3{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(v.head_light.diffuse, (Vec3{0.4f, 0.4f, 0.4f}));
  EXPECT_EQ(v.head_light.specular, (Vec3{0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(v.head_light.active);
  EXPECT_EQ(v.global.fovy, 45.0f);
  EXPECT_EQ(v.global.azimuth, 90.0f);
  EXPECT_EQ(v.global.elevation, -45.0f);
  EXPECT_EQ(v.map.fogstart, 5000.0f);
  EXPECT_EQ(v.map.fogend, 5000.0f);
  EXPECT_EQ(v.map.z_near, 0.01f);
  EXPECT_EQ(v.map.z_far, 50.0f);
  EXPECT_EQ(v.map.env_map_intensity, 1000.0f);
  EXPECT_EQ(v.rgba.fog, (Vec4{0.75f, 0.75f, 0.75f, 1}));
  EXPECT_FALSE(v.rgba.haze);
  EXPECT_EQ(v.rgba.bv, (Vec4{0, 1, 0, 0.5f}));
  const Ssgi& g = v.ssgi;
  EXPECT_EQ(std::make_tuple(g.resolution_scale, g.ray_count, g.step_count, g.thickness, g.intensity,
                            g.gi_denoise_offset, g.r_ray_count, g.r_denoise_offset),
            std::make_tuple(2u, 2u, 8u, 0.25f, 1.0f, 3u, 64u, 3u));
  EXPECT_FALSE(v.ssao.active);
  EXPECT_EQ(v.tonemapping.method, ToneMappingMethod::None);
  ASSERT_EQ(m.asset.size(), 1u);
  EXPECT_EQ(m.asset[0].textures.at(0).type_, TextureType::Cube);
}

TEST(MjcfReads, ScalarForms) {
  const Mujoco m = read_ok(R"(<mujoco>
    <option timestep=" 2e-3 " gravity="0  0 -9.81 " iterations="+50" o_solref="" o_solimp="  "/>
    <worldbody><geom group=" 7 " condim="007" contype="4294967295" mass="+inf" density="NaN"
      margin="1e-50" gap="1e50" size="1&#9; 2" _hard="  1 " name=" a&amp;b "/></worldbody>
    <asset><material><layer texture="t" role="RGB"/><layer texture="t" role="detailnormal"/>
      <layer texture="t" role="unknown"/><layer texture="t" role=""/></material></asset>
  </mujoco>)");
  const MjcfOption& o = m.options.at(0);
  EXPECT_EQ(o.timestep, 0.002);
  EXPECT_EQ(o.gravity, (Vec3{0, 0, -9.81f}));
  EXPECT_EQ(o.iterations, 50u);
  EXPECT_EQ(o.o_solref, std::vector<float>{});
  EXPECT_EQ(o.o_solimp, std::vector<float>{});
  EXPECT_FALSE(o.o_friction);
  const Geom& g = std::get<Item<Geom>>(m.bodies.at(0).body.child_nodes.at(0).value).value;
  EXPECT_EQ(g.group, 7);
  EXPECT_EQ(g.condim, 7);
  EXPECT_EQ(g.contype, 4294967295u);
  EXPECT_EQ(g.mass, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(*g.density));
  EXPECT_EQ(g.margin, 0.0f);
  EXPECT_EQ(g.gap, std::numeric_limits<float>::infinity());
  // A tab written as a reference stays inside its item (only U+0020 splits)
  // and is trimmed at the item's end.
  EXPECT_EQ(g.size, (std::vector<float>{1, 2}));
  EXPECT_EQ(g.hard, true);
  EXPECT_EQ(g.name, " a&b ");
  const auto& layers = m.asset.at(0).materials.at(0).layers;
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[0].role, MaterialRole::Unknown);
  EXPECT_EQ(layers[1].role, MaterialRole::DetailNormal);
  EXPECT_EQ(layers[2].role, MaterialRole::Unknown);
  EXPECT_EQ(layers[3].role, MaterialRole::Unknown);
}

TEST(MjcfReads, ListsGatherAcrossSiblingsAndChoicesKeepOrder) {
  std::vector<IgnoredMjcfField> ignored;
  const Mujoco m = read_ok(R"(<mujoco>
    <compiler angle="radian"/><worldbody/><compiler angle="degree"/>
    <worldbody>
      <body name="b">
        <joint name="j1"/><geom name="g"/><joint name="j2"/><site name="s"/>
        <inertial pos="0 0 0" mass="2"/><frame><geom name="fg"/></frame>
      </body>
    </worldbody>
    <sensor><jointpos joint="a"/><touch site="s"/><jointpos joint="b"/><rangefinder site="x"/></sensor>
    <sensor/>
    <actuator><motor joint="a"/><position joint="b" kp="3"/><motor joint="c"/></actuator>
    <tendon><fixed material="m1"><joint joint="a" coef="1"/></fixed><fixed><material>m2</material></fixed></tendon>
  </mujoco>)",
                           &ignored);
  ASSERT_EQ(m.compiler.size(), 2u);
  EXPECT_EQ(m.compiler[1].angle, Angle::Degree);
  ASSERT_EQ(m.bodies.size(), 2u);
  const Body& w = m.bodies[1].body;
  ASSERT_EQ(w.child_nodes.size(), 1u);
  const Body& b = std::get<Item<Body>>(w.child_nodes[0].value).value;
  ASSERT_EQ(b.joints.size(), 2u);
  EXPECT_EQ(b.joints[0].name, "j1");
  EXPECT_EQ(b.joints[1].name, "j2");
  ASSERT_EQ(b.child_nodes.size(), 3u);
  EXPECT_EQ(b.child_nodes[0].value.index(), 3u);  // geom
  EXPECT_EQ(b.child_nodes[1].value.index(), 4u);  // site
  EXPECT_EQ(b.child_nodes[2].value.index(), 2u);  // frame
  ASSERT_TRUE(b.inertial);
  EXPECT_EQ(b.inertial->mass, 2.0f);
  ASSERT_EQ(m.sensor.size(), 2u);
  const SensorSet& s = m.sensor[0];
  ASSERT_EQ(s.jointposes.size(), 2u);
  EXPECT_EQ(s.jointposes[1].joint, "b");
  EXPECT_EQ(s.touchs.at(0).site, "s");
  const auto& acts = m.actuator.at(0).actuators;
  ASSERT_EQ(acts.size(), 3u);
  EXPECT_EQ(acts[1].value.index(), 2u);
  EXPECT_EQ(std::get<Item<Position>>(acts[1].value).value.kp, 3.0f);
  const auto& fixed = m.tendon.at(0).fixed;
  EXPECT_EQ(fixed.at(0).material, "m1");
  EXPECT_EQ(fixed.at(1).material, "m2");
  EXPECT_EQ(fixed.at(0).joint.at(0).coef, 1.0f);
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].path_text, "rangefinder");
}

// Each ignored entry carries the tag of its own element: a skipped element
// its own, not that of the last element inside it.
TEST(MjcfReads, IgnoredEntriesCarryTheirOwnTag) {
  std::vector<IgnoredMjcfField> ignored;
  read_ok(R"(<mujoco __info="at line: 1"><option __info="at line: 2">
    <foo __info="at line: 3" a="1"><bar __info="at line: 4"/></foo></option><worldbody>
    <geom __info="at line: 5" b="1" zz="2">text</geom>
    <body __info="at line: 6" __info2="x"/></worldbody>
    <sensor __info="at line: 7"><touch __info="at line: 8" site="s"/></sensor></mujoco>)",
          &ignored);
  const std::vector<IgnoredMjcfField> want = {
      {"bar", "at line: 4"},     {"foo", "at line: 3"},   {"geom@b", "at line: 5"},
      {"geom@zz", "at line: 5"}, {"$text", "at line: 5"},
  };
  EXPECT_EQ(ignored, want);
}

TEST(MjcfReads, DebugForms) {
  const Mujoco m = read_ok(R"(<mujoco>
    <option timestep="0.002" iterations="50"><flag contact="disable"/></option>
    <visual><ssao active="true"/><tonemapping method="aces"/></visual>
    <tendon><fixed><joint joint="j" coef="1"/></fixed></tendon>
    <worldbody><geom __info="at line: 3"/><body/></worldbody></mujoco>)");
  EXPECT_EQ(dbg(m.visual[0].ssao), "Ssao { active: true }");
  EXPECT_EQ(dbg(m.visual[0].tonemapping), "Tonemapping { method: Aces }");
  EXPECT_EQ(dbg(m.visual[0].head_light),
            "HeadLight { ambient: [0.1, 0.1, 0.1], diffuse: [0.4, 0.4, 0.4], specular: [0.5, 0.5, "
            "0.5], active: true, info: \"\" }");
  EXPECT_EQ(dbg(m.tendon[0].fixed[0].joint[0]), R"(Joint { joint: "j", coef: 1.0 })");
  EXPECT_EQ(dbg(*m.options[0].flag),
            "Flag { constraint: None, equality: None, frictionloss: None, limit: None, contact: "
            "Some(Disable), gravity: None, actuation: None, refsafe: None, override_: None, info: "
            "\"\" }");
  const std::string all = debug_text(m);
  EXPECT_NE(all.find("timestep: Some(0.002)"), std::string::npos);
  EXPECT_NE(all.find("iterations: Some(50)"), std::string::npos);
  EXPECT_NE(all.find("bodies: [WorldBody(Body { name: None, child_class: None, child_nodes: "
                     "[Geom(Geom { name: None, class: None, type_: None,"),
            std::string::npos);
  EXPECT_NE(all.find("info: \"at line: 3\" }), Body(Body { name: None, child_class: None, "
                     "child_nodes: [], pos: None, quat: None, euler: None, axis_angle: None, "
                     "xy_axes: None, z_axis: None, mocap: false, inertial: None, joints: [], "
                     "free_joint: None, gravcomp: 0.0, info: \"\" })]"),
            std::string::npos)
      << all;
}

}  // namespace

namespace {

TEST(MjcfReads, NilChildrenAreAbsent) {
  std::vector<IgnoredMjcfField> ignored;
  const Mujoco m =
      read_ok(R"(<mujoco xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:o="urn:other">
    <default><geom xsi:nil="true" size="bad"/><joint xsi:nil="0" damping="2"/><site o:nil="true"/>
      <light nil="true"/></default>
    <default xsi:nil="1"><geom/><camera fovy="x"/></default></mujoco>)",
              &ignored);
  ASSERT_EQ(m.default_.size(), 2u);
  const DefaultClass& d = m.default_[0];
  EXPECT_FALSE(d.geom);
  ASSERT_TRUE(d.joint);
  EXPECT_EQ(d.joint->damping, 2.0f);
  EXPECT_TRUE(d.site);
  EXPECT_TRUE(d.light);
  EXPECT_FALSE(m.default_[1].geom);
  EXPECT_FALSE(m.default_[1].camera);
}

}  // namespace

namespace {

// The record tables serve the shared merge engine: a default fills what an
// element leaves unset and keeps what it sets.
TEST(MjcfReads, RecordsMergeThroughTheirTables) {
  const Mujoco m =
      read_ok(R"(<mujoco><default><geom name="d" type="box" size="1 2 3" solref="0.1"/></default>
    <worldbody><geom name="g" solref="0.2 1"/></worldbody></mujoco>)");
  Geom g = std::get<Item<Geom>>(m.bodies.at(0).body.child_nodes.at(0).value).value;
  Geom d = *m.default_.at(0).geom;
  ASSERT_TRUE(
      brevant_scene_descriptor::merge(g, std::move(d), kavel_utils::MergeMode::KeepExisting));
  EXPECT_EQ(g.name, "g");
  EXPECT_EQ(g.type_, GeomType::Box);
  EXPECT_EQ(g.size, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(g.solref, (std::vector<float>{0.2f, 1}));
}

}  // namespace
