// Walks the tables: a document generated from them sets every key of every
// record, and reading it must fill every member (nothing left None, nothing
// ignored). A hand-written robot document checks the key spellings of the
// elements a typical model uses.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/tables/all.h"

namespace {

using namespace mjcf_parser;

const Codec& unwrap(const Codec& c) {
  return c.kind == CodecKind::Optional || c.kind == CodecKind::Newtype ? unwrap(*c.inner) : c;
}

std::string value_for(const Codec& c) {
  const Codec& s = unwrap(c);
  const std::string_view e = s.expected;
  if (!s.names.empty()) {
    if (e == "a sequence") return std::string(s.names[0]) + " " + std::string(s.names[1]);
    return std::string(s.names[1]);  // not the first: several print as None
  }
  if (e == "f32") return "1.5";
  if (e == "f64") return "0.25";
  if (e == "u8") return "7";
  if (e == "u32") return "9";
  if (e == "usize") return "11";
  if (e == "i32") return "-3";
  if (e == "a boolean") return "true";
  if (e == "a string") return "s";
  if (e == "a sequence") return "1 2";
  if (e.starts_with("an array of length ")) {
    std::string out;
    for (int i = 0; i < e.back() - '0'; ++i) out += i ? " 1" : "1";
    return out;
  }
  ADD_FAILURE() << "no sample value for " << e;
  return "";
}

struct Generator {
  std::set<std::string> keys;  // "Record key" of every row written

  void element(std::string& out, std::string_view tag, const RecordDesc& d, int depth) {
    out += '<';
    out += tag;
    for (const FieldDesc& f : d.fields) {
      if (!f.key.starts_with('@')) continue;
      keys.insert(std::string(d.name) + " " + std::string(f.key));
      out += ' ';
      out += f.key.substr(1);
      out += "=\"";
      out += f.key == "@__info" ? "at line: 1" : value_for(*f.codec);
      out += '"';
    }
    out += '>';
    for (const FieldDesc& f : d.fields) {
      if (f.key.starts_with('@')) continue;
      keys.insert(std::string(d.name) + " " + std::string(f.key));
      const Codec& c = unwrap(*f.codec);
      if (c.kind == CodecKind::Scalar) {
        // A second key of a member the attribute form already set (tendon
        // `material`); ListsGatherAcrossSiblingsAndChoicesKeepOrder reads it.
        continue;
      } else if (c.kind == CodecKind::Record) {
        element(out, f.key, c.record(), depth + 1);
      } else if (c.kind == CodecKind::List) {
        const Codec& item = unwrap(*c.inner);
        if (item.kind == CodecKind::Choice) {
          if (depth > 3) continue;
          for (std::size_t i = 0; i < item.names.size(); ++i)
            element(out, item.names[i], item.alternative(i), depth + 1);
        } else if (depth <= 3 || f.key != "default") {
          element(out, f.key, item.record(), depth + 1);
        }
      }
    }
    out += "</";
    out += tag;
    out += '>';
  }
};

TEST(MjcfTables, EveryKeyFillsItsMember) {
  Generator g;
  std::string doc;
  g.element(doc, "mujoco", record_desc<Mujoco>(), 0);
  auto r = read_mjcf_mujoco(doc);
  ASSERT_TRUE(r) << r.error().message() << "\n" << doc.substr(0, 3000);
  EXPECT_TRUE(r->ignored.empty()) << r->ignored.at(0).path_text;
  const std::string text = debug_text(r->model);
  EXPECT_EQ(text.find(": None"), std::string::npos) << text.substr(text.find(": None") - 200, 300);
  // Every record's rows were written (the walk reached all 74 records).
  std::set<std::string> records;
  for (const auto& k : g.keys) records.insert(k.substr(0, k.find(' ')));
  // 74 records; WorldBody has no key of its own and the tendon joint entry
  // prints as Joint.
  EXPECT_EQ(records.size(), 72u);
}

TEST(MjcfTables, RobotDocumentUsesOnlyKnownKeys) {
  const auto r = read_mjcf_mujoco(R"(<mujoco model="arm">
  <compiler angle="radian" meshdir="meshes" autolimits="true"/>
  <option timestep="0.005" integrator="RK4" gravity="0 0 -9.81" iterations="50">
    <flag contact="enable" gravity="enable"/>
  </option>
  <default>
    <joint damping="0.1" armature="0.01" limited="true"/>
    <geom contype="1" conaffinity="1" friction="1 0.005 0.0001" rgba="0.8 0.6 0.4 1"/>
    <default class="finger"><geom condim="4" solref="0.01 1" solimp="0.9 0.95 0.001"/></default>
  </default>
  <asset>
    <texture name="grid" type="2d" builtin="checker" rgb1=".1 .2 .3" rgb2=".2 .3 .4" width="512" height="512"/>
    <material name="floor" texture="grid" texrepeat="1 1" texuniform="true" reflectance=".2"/>
    <mesh name="link" file="link.stl" scale="0.001 0.001 0.001"/>
  </asset>
  <worldbody>
    <light name="top" pos="0 0 3" dir="0 0 -1" directional="true" diffuse=".8 .8 .8"/>
    <camera name="fixed" pos="0 -2 1" xyaxes="1 0 0 0 0.5 1" fovy="60"/>
    <geom name="floor" type="plane" size="5 5 0.1" material="floor"/>
    <body name="base" pos="0 0 0.5" childclass="finger">
      <freejoint name="root"/>
      <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
      <geom type="capsule" fromto="0 0 0 0 0 0.3" size="0.05"/>
      <site name="imu" pos="0 0 0.1" size="0.01"/>
      <body name="link1" pos="0 0 0.3" quat="1 0 0 0">
        <joint name="j1" type="hinge" axis="0 1 0" range="-1.57 1.57"/>
        <geom type="mesh" mesh="link"/>
        <body name="link2" pos="0 0 0.3" euler="0 0.1 0">
          <joint name="j2" type="slide" axis="1 0 0" range="-0.1 0.1" stiffness="10"/>
          <geom type="box" size="0.05 0.05 0.05" mass="0.2"/>
          <site name="tip" pos="0 0 0.1"/>
        </body>
      </body>
    </body>
  </worldbody>
  <actuator>
    <motor name="m1" joint="j1" gear="50" ctrlrange="-1 1" ctrllimited="true"/>
    <position name="p2" joint="j2" kp="100" kv="5"/>
    <velocity name="v1" joint="j1" kv="3"/>
    <general name="g1" joint="j1" gainprm="1" biasprm="0 -1 -0.1" biastype="affine" dyntype="none"/>
  </actuator>
  <tendon><fixed name="t"><joint joint="j1" coef="1"/><joint joint="j2" coef="-1"/></fixed></tendon>
  <equality><joint joint1="j1" joint2="j2" polycoef="0 1 0 0 0"/><connect body1="link1" body2="link2" anchor="0 0 0"/>
    <weld body1="base" body2="link2" relpose="0 0 0 1 0 0 0"/></equality>
  <contact><exclude body1="base" body2="link1"/></contact>
  <sensor>
    <jointpos joint="j1"/><jointvel joint="j1" noise="0.01"/><accelerometer site="imu"/><gyro site="imu"/>
    <framepos objtype="site" objname="tip"/><framequat objtype="body" objname="link2" reftype="body" refname="base"/>
    <touch site="tip"/><actuatorfrc actuator="m1"/><tendonpos tendon="t"/><subtreecom body="base"/>
  </sensor>
  <keyframe><key name="home" qpos="0 0 0.5 1 0 0 0 0 0" ctrl="0 0 0 0"/></keyframe>
  <statistic extent="2" center="0 0 0.5"/>
  <visual><headlight ambient=".4 .4 .4"/><global azimuth="120" elevation="-20"/><map znear="0.01"/>
    <quality shadowsize="4096"/></visual>
</mujoco>)");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->ignored.size(), 1u);
  EXPECT_EQ(r->ignored[0].path_text, "option@integrator");
  const Mujoco& m = r->model;
  EXPECT_EQ(m.default_.at(0).children.at(0).class_, "finger");
  EXPECT_EQ(m.default_.at(0).joint->limited, LimitedType::True);
  EXPECT_EQ(m.asset.at(0).textures.at(0).type_, TextureType::D2);
  const Body& base = std::get<Item<Body>>(m.bodies.at(0).body.child_nodes.at(3).value).value;
  EXPECT_EQ(base.child_class, "finger");
  EXPECT_EQ(base.free_joint->name, "root");
  EXPECT_EQ(base.inertial->diag_inertia, (Vec3{0.01f, 0.01f, 0.01f}));
  const auto& frame = m.sensor.at(0).framequat.at(0);
  EXPECT_EQ(frame.object_type, ObjectType::Body);
  EXPECT_EQ(frame.ref_type, ObjectType::Body);
  EXPECT_EQ(m.equality.at(0).weld.at(0).relpose, (Vec7{0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(m.keyframe.at(0).key.at(0).qpos, "0 0 0.5 1 0 0 0 0 0");
}

}  // namespace

namespace {

TEST(MjcfTables, LessCommonElementsReadTheirKeys) {
  const auto r = read_mjcf_mujoco(R"(<mujoco>
  <extension><plugin plugin="mujoco.elasticity.cable"><instance name="c"><config key="twist" value="1e7"/>
    <config key="bend" value="4e6"/></instance></plugin></extension>
  <custom><numeric name="n" size="2" data="1 2"/><text name="t" data="hello"/></custom>
  <asset>
    <hfield name="h" nrow="2" ncol="2" elevation="1 2 3 4" size="1 1 0.5 0.1"/>
    <gsplat name="cloud" file="c.ply" content_type="ply"/><model name="arm" file="arm.xml"/>
    <lidar name="l" pattern="rings" hscan="64" vscan="16" hrange="-180 180" vrange="-15 15" elevations="-1 0 1"/>
    <texture name="sky" type="skybox" builtin="gradient" mark="random" markrgb="1 1 1" colorspace="linear" gridsize="3 4" gridlayout=".U..LFRB.D.."/>
  </asset>
  <worldbody>
    <replicate count="4" sep="-" offset="1 0 0" euler="0 0 90"><geom size="0.1"/></replicate>
    <frame name="f" pos="0 0 1" zaxis="0 0 1"><site name="s" zaxis="1 0 0" type="box"/></frame>
    <attach model="arm" body="base" prefix="a_"/>
    <gsplat asset="cloud" scale="1 1 1" opacity="0.5" splatscale="2" group="3"/>
    <light mode="targetbody" target="f" type="spot" cutoff="30" attenuation="1 0 0"/>
  </worldbody>
  <sensor>
    <contact geom1="a" geom2="b" num="3" data="found force torque" reduce="mindist"/>
    <lidar asset="l" site="s" exclude="parentbody" hz="10"/>
    <distance geom1="a" body2="b"/>
  </sensor>
  <visual><rgba haze="1 1 1 1" contactforce="1 0 0 1"/><probe texture="sky" position="0 0 1"/>
    <probe scale="1 1 1"/><ssgi active="1" raycount="4"/></visual>
</mujoco>)");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->ignored.empty()) << r->ignored.at(0).path_text;
  const Mujoco& m = r->model;
  const auto& inst = m.extension.at(0).plugin.at(0).instance.at(0);
  EXPECT_EQ(inst.config.at(1).key, "bend");
  EXPECT_EQ(m.custom.at(0).numeric.at(0).data, (std::vector<float>{1, 2}));
  EXPECT_EQ(m.custom.at(0).text.at(0).data, "hello");
  const Asset& a = m.asset.at(0);
  EXPECT_EQ(a.hfields.at(0).size, (Vec4{1, 1, 0.5f, 0.1f}));
  EXPECT_EQ(a.gaussian_clouds.at(0).content_type, "ply");
  EXPECT_EQ(a.lidars.at(0).pattern, LidarPattern::Rings);
  EXPECT_EQ(a.lidars.at(0).hscan, 64u);
  EXPECT_EQ(a.textures.at(0).gridsize, (std::array<std::uint32_t, 2>{3, 4}));
  EXPECT_EQ(a.textures.at(0).color_space, ColorSpace::Linear);
  const auto& nodes = m.bodies.at(0).body.child_nodes;
  ASSERT_EQ(nodes.size(), 5u);
  const Replicate& rep = std::get<Item<Replicate>>(nodes[0].value).value;
  EXPECT_EQ(rep.count, 4u);
  EXPECT_EQ(rep.child_nodes.size(), 1u);
  const Frame& f = std::get<Item<Frame>>(nodes[1].value).value;
  EXPECT_EQ(std::get<Item<Site>>(f.nodes.at(0).value).value.z_axis, (Vec3{1, 0, 0}));
  EXPECT_EQ(std::get<Item<Attach>>(nodes[2].value).value.prefix, "a_");
  EXPECT_EQ(std::get<Item<GaussianSplat>>(nodes[3].value).value.splat_scale, 2.0f);
  EXPECT_EQ(std::get<Item<Light>>(nodes[4].value).value.mode, TrackMode::TargetBody);
  const SensorSet& s = m.sensor.at(0);
  EXPECT_EQ(s.contacts.at(0).data,
            (std::vector<ContactSensorData>{ContactSensorData::Found, ContactSensorData::Force,
                                            ContactSensorData::Torque}));
  EXPECT_EQ(s.contacts.at(0).reduce, ContactSensorReduce::Mindist);
  EXPECT_EQ(s.lidars.at(0).exclude, LidarExclude::ParentBody);
  EXPECT_EQ(s.distance.at(0).body2, "b");
  const Visual& v = m.visual.at(0);
  EXPECT_EQ(v.rgba.haze, (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(v.probes.size(), 2u);
  EXPECT_TRUE(v.ssgi.active);
  EXPECT_EQ(v.ssgi.ray_count, 4u);
  EXPECT_EQ(v.ssgi.step_count, 8u);
}

}  // namespace

namespace {

// The number of keys of every record (aliases aside).
TEST(MjcfTables, KeyCounts) {
  const struct {
    const RecordDesc& desc;
    std::size_t keys;
  } cases[] = {
      {record_desc<Mujoco>(), 16},        {record_desc<Compiler>(), 9},
      {record_desc<MjcfOption>(), 12},    {record_desc<Flag>(), 10},
      {record_desc<SceneStatistic>(), 3}, {record_desc<Extension>(), 1},
      {record_desc<PluginDeclear>(), 2},  {record_desc<PluginInstance>(), 3},
      {record_desc<PluginConfig>(), 2},   {record_desc<Custom>(), 2},
      {record_desc<Numeric>(), 4},        {record_desc<Text>(), 3},
      {record_desc<Keyframe>(), 1},       {record_desc<Key>(), 6},
      {record_desc<Body>(), 15},          {record_desc<Frame>(), 10},
      {record_desc<Replicate>(), 6},      {record_desc<Attach>(), 4},
      {record_desc<Inertia>(), 10},       {record_desc<Joint>(), 24},
      {record_desc<FreeJoint>(), 3},      {record_desc<Geom>(), 32},
      {record_desc<Site>(), 15},          {record_desc<Camera>(), 19},
      {record_desc<Light>(), 20},         {record_desc<GaussianSplat>(), 13},
      {record_desc<DefaultClass>(), 17},  {record_desc<Asset>(), 7},
      {record_desc<Mesh>(), 12},          {record_desc<HField>(), 8},
      {record_desc<Texture>(), 16},       {record_desc<Material>(), 16},
      {record_desc<Layer>(), 2},          {record_desc<GaussianCloud>(), 4},
      {record_desc<Model>(), 3},          {record_desc<LidarAsset>(), 11},
      {record_desc<Visual>(), 10},        {record_desc<HeadLight>(), 5},
      {record_desc<VisualGlobal>(), 7},   {record_desc<Quality>(), 3},
      {record_desc<Mapping>(), 6},        {record_desc<VisualColor>(), 6},
      {record_desc<Probe>(), 3},          {record_desc<Ssao>(), 1},
      {record_desc<Ssgi>(), 9},           {record_desc<Tonemapping>(), 1},
      {record_desc<SensorSet>(), 39},     {record_desc<SensorBody>(), 6},
      {record_desc<SensorGeom>(), 9},     {record_desc<SensorSite>(), 6},
      {record_desc<SensorFrame>(), 9},    {record_desc<SensorJoint>(), 6},
      {record_desc<SensorLidar>(), 6},    {record_desc<SensorTendon>(), 6},
      {record_desc<SensorContact>(), 12}, {record_desc<SensorActuator>(), 6},
      {record_desc<Actuator>(), 1},       {record_desc<General>(), 20},
      {record_desc<Motor>(), 11},         {record_desc<Position>(), 16},
      {record_desc<Velocity>(), 12},      {record_desc<Adhesion>(), 13},
      {record_desc<Tendon>(), 1},         {record_desc<Fixed>(), 20},
      {record_desc<TendonJoint>(), 2},    {record_desc<TendonAttrs>(), 17},
      {record_desc<EqualitySet>(), 3},    {record_desc<EqualityConnect>(), 11},
      {record_desc<EqualityJoint>(), 9},  {record_desc<EqualityWeld>(), 13},
      {record_desc<Equality>(), 6},       {record_desc<Contact>(), 1},
      {record_desc<Exclude>(), 4},
  };
  // `Fixed` and `TendonAttrs` have one key more: the child-element form of
  // `material`.
  for (const auto& c : cases) EXPECT_EQ(c.desc.fields.size(), c.keys) << c.desc.name;
}

}  // namespace
