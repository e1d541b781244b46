#include "mjcf2kvx/async_load.h"

#include <gtest/gtest.h>

#include "kavel-log/process_logging.h"
#include "kavel-log/sink.h"
#include "kavel-log/testing/log_check.h"
#include "mjcf-parser/testing/memory_reader.h"

namespace mjcf2kvx {
namespace {

using namespace mjcf_parser;
using mjcf_parser::testing::MemoryReader;

template <class T>
const T& node(const std::vector<BodyChild>& nodes, std::size_t i) {
  return std::get<Item<T>>(nodes.at(i).value).value;
}

std::expected<MjcfDocument, common_compiler::LoadError> load(MemoryReader& r,
                                                             const std::string& path) {
  return load_mjcf_document(path, r);
}

std::string error_of(MemoryReader& r, const std::string& path) {
  auto d = load(r, path);
  return d ? "loaded" : d.error().text();
}

// Every family that takes defaults, in one document of two files.
TEST(MjcfLoad, DefaultClassesFillWhatElementsLeaveUnset) {
  MemoryReader r;
  r.files["s/main.xml"] = R"(<mujoco model="fam">
  <compiler meshdir="m1" angle="radian"/>
  <compiler assetdir="a"/>
  <default>
    <geom size="0.5" rgba="1 0 0 1"/>
    <joint damping="1"/>
    <motor gear="7"/>
    <material><layer texture="L2" role="orm"/></material>
    <tendon springlength="0.2 0.3"/>
    <equality solref="0.1 2"/>
    <default class="top2">
      <geom size="0.2" condim="6"/>
      <default class="mid">
        <geom size="0.3" condim="4"/>
        <default class="inner"><site rgba="0 0 1 1"/></default>
      </default>
    </default>
    <default class="limb"><joint armature="0.5"/></default>
  </default>
  <default><geom density="900"/></default>
  <asset><material name="mat"><layer texture="L1" role="rgb"/></material></asset>
  <worldbody>
    <geom name="g" rgba="0 1 0 1"/>
    <geom name="gi" class="inner"/>
    <frame childclass="limb">
      <body name="b"><joint name="j"/><geom class="mid"/></body>
    </frame>
  </worldbody>
  <tendon><fixed name="t" springlength="0.1"><joint joint="j" coef="1"/></fixed></tendon>
  <equality><connect name="c" body1="b" anchor="0 0 0"/></equality>
  <actuator><motor name="m" joint="j"/></actuator>
</mujoco>)";
  auto doc = load(r, "s/main.xml");
  ASSERT_TRUE(doc) << doc.error().text();
  const Mujoco& m = doc->model;
  EXPECT_TRUE(m.default_.empty());
  const auto& world = m.bodies.at(0).body.child_nodes;
  const Geom& g = node<Geom>(world, 0);
  EXPECT_EQ(g.rgba, (Vec4{0, 1, 0, 1}));  // its own
  EXPECT_EQ(g.size, std::vector<float>{0.5f});
  EXPECT_EQ(g.density, 900.0f);  // from the second top-level default
  EXPECT_EQ(g.info, "at line: 23 in: s/main.xml");
  const Geom& gi = node<Geom>(world, 1);  // innermost class: the middle class wins
  EXPECT_EQ(gi.size, std::vector<float>{0.3f});
  EXPECT_EQ(gi.condim, 4);
  EXPECT_EQ(gi.rgba, (Vec4{1, 0, 0, 1}));
  const Body& b = node<Body>(node<Frame>(world, 2).nodes, 0);
  EXPECT_EQ(b.joints.at(0).armature, 0.5f);
  EXPECT_EQ(b.joints.at(0).damping, 1.0f);
  EXPECT_EQ(b.joints.at(0).info, "at line: 26 in: s/main.xml");
  EXPECT_EQ(node<Geom>(b.child_nodes, 0).condim, 4);
  const auto& layers = m.asset.at(0).materials.at(0).layers;
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].texture, "L1");
  EXPECT_EQ(layers[1].texture, "L2");
  EXPECT_EQ(m.tendon.at(0).fixed.at(0).springlength, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(m.equality.at(0).connect.at(0).solref, (std::vector<float>{0.1f, 2}));
  const Motor& motor = std::get<Item<Motor>>(m.actuator.at(0).actuators.at(0).value).value;
  EXPECT_EQ(motor.gear, std::vector<float>{7});
  EXPECT_EQ(doc->base_dir, "s");
  EXPECT_EQ(doc->mesh_dir, "m1");
  EXPECT_EQ(doc->texture_dir, "a");
  EXPECT_EQ(doc->splat_dir, "a");
  EXPECT_EQ(doc->compiler->angle, Angle::Radian);
}

TEST(MjcfLoad, IncludesTagElementsWithTheirOwnFileAndLine) {
  MemoryReader r;
  r.files["main.xml"] =
      "<mujoco>\n<worldbody>\n<include file=\"parts/arm.xml\"/>\n</worldbody>\n"
      "</mujoco>";
  r.files["parts/arm.xml"] =
      "<mujoco>\n  <body name=\"arm\">\n    <include file=\"../common.xml\"/>\n"
      "    <geom size=\"1\"/>\n  </body>\n</mujoco>";
  r.files["common.xml"] = "<?xml version=\"1.0\"?><!-- c --><mujoco><site name=\"s\"/></mujoco>";
  common_compiler::IncludeStack stack;
  auto doc = load_mjcf_document("main.xml", r, &stack);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(stack.size(), 0u);
  const Body& arm = node<Body>(doc->model.bodies.at(0).body.child_nodes, 0);
  EXPECT_EQ(arm.info, "at line: 2 in: parts/arm.xml");
  EXPECT_EQ(node<Site>(arm.child_nodes, 0).info, "at line: 1 in: common.xml");
  EXPECT_EQ(node<Geom>(arm.child_nodes, 1).info, "at line: 4 in: parts/arm.xml");

  // A failure inside the included file names its line and path.
  r.files["parts/arm.xml"] =
      "<mujoco>\n  <body name=\"arm\">\n\n    <geom size=\"x\"/>\n  </body>\n</mujoco>";
  EXPECT_EQ(error_of(r, "main.xml"),
            "geom@size: invalid type: string \"x\", expected f32 at line: 4 in: parts/arm.xml");
  r.files["parts/arm.xml"] = "<mujoco>\n\n\n<geom a='1' a='2'/></mujoco>";
  EXPECT_EQ(error_of(r, "main.xml"), "Duplicated(11, 5) at line: 4 in: parts/arm.xml");
  r.files["common.xml"] = "<mujoco><include file=\"main.xml\"/></mujoco>";
  r.files["parts/arm.xml"] = "<mujoco><include file=\"../common.xml\"/></mujoco>";
  EXPECT_EQ(error_of(r, "main.xml"),
            "Cycle include detected:\nmain.xml\n -> parts/arm.xml\n -> common.xml\n -> main.xml");
  EXPECT_EQ(error_of(r, "nothere.xml"), "read_to_buf failed: nothere.xml: No such file");
}

TEST(MjcfLoad, UnknownKeysAreReportedOnceGroupedByFile) {
  auto outcome = kavel_log::init_process_logging(kavel_log::Level::Info);
  ASSERT_EQ(outcome.kind(), kavel_log::LogInitOutcome::Kind::Owned);
  struct Sink : kavel_log::LogSink {
    std::vector<std::pair<std::string, std::string>> records;
    void on_record(const kavel_log::LogRecord& rec) override {
      records.emplace_back(rec.target, rec.message);
    }
  };
  auto sink = std::make_shared<Sink>();
  const auto handle = kavel_log::add_log_sink(outcome.state(), sink);
  MemoryReader r;
  r.files["dir/w.xml"] =
      "<mujoco>\n<worldbody>\n\n\n\n\n<geom size='1' b='1' a='2'/>"
      "</worldbody></mujoco>";
  r.files["ok.xml"] = "<mujoco><worldbody><geom size='1'/></worldbody></mujoco>";
  ASSERT_TRUE(load(r, "ok.xml"));
  EXPECT_TRUE(sink->records.empty());
  {
    const kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "mjcf_parser",
                                               "not support yet");
    ASSERT_TRUE(load(r, "dir/w.xml"));
  }
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->records[0].first, "mjcf_parser");
  EXPECT_EQ(sink->records[0].second,
            "These fields are not support yet, will be ignored:\nIn file: dir/w.xml :\n"
            "  geom@a at line: 7\n  geom@b at line: 7");
}

// Failing documents, each read from a file so that tags name file and line.
TEST(MjcfLoad, FailingDocuments) {
  const std::string tag5 = "at line: 5 in: f.xml";
  const std::pair<std::string, std::string> cases[] = {
      {"<default><default><geom size='1'/></default></default>",
       "class must be specified on non-top default element at line: 5 in: f.xml"},
      {"<default><default class='x'/></default><default class='y'/>",
       "the class on top-level default is inconsistency"},
      {"<default><default class='main'/></default>", "duplicated default class main"},
      {"<worldbody><geom class='nope' size='1'/></worldbody>", "invalid class nope"},
      {"<worldbody><body name='b'/>\n\n\n\n<body name='b'/></worldbody>",
       "Duplicate body name found: `b`, at line: 9 in: f.xml and at line: 5 in: f.xml"},
      {"<worldbody><body><joint name='j'/></body></worldbody><actuator><motor joint='j'/>"
       "<motor joint='j'/><motor joint='j'/></actuator><keyframe><key ctrl='1 2'/></keyframe>",
       "Keyframe  ctrl length 2 does not match model actuators 3"},
      {"<worldbody><geom condim='2' size='1'/></worldbody>",
       "condim must be 1, 3, 4 or 6 at line: 5 in: f.xml"},
      {"<worldbody><geom type='capsule' size='0.1'/></worldbody>",
       "Capsule size must be positive at line: 5 in: f.xml"},
      {"<worldbody><body><joint name='j' range='1 1'/></body></worldbody>",
       "The first range parameter should be less than the second parameter for joint: "
       "Some(\"j\") at line: 5 in: f.xml"},
      {"<worldbody><body><inertial pos='0 0 0' mass='1'/></body></worldbody>",
       "Missing Attribute: `either diag_inertia or full_inertia must be specified for inertia "
       "element at line: 5 in: f.xml`"},
      {"<worldbody><body><inertial pos='0 0 0' mass='1' diaginertia='1 -1 1'/></body></worldbody>",
       "Invalid attribute value: `inertia`.`diag_inertia` = `negative inertia is not allowed: "
       "[1.0, -1.0, 1.0] at line: 5 in: f.xml`"},
      {"<asset><mesh name='m' vertex='0 0 0 1 0 0 0 1 0 0 0 1' face='0 1 4'/></asset>",
       "Face index should be less than nvertex:4 at line: 5 in: f.xml"},
      {"<worldbody><body><joint name='j'/></body></worldbody>"
       "<actuator><motor name='m' joint='j' gear='1 2 3 4 5 6 7'/></actuator>",
       "Actuator Some(\"m\")'s gear has too much data at line: 5 in: f.xml"},
      {"<sensor><contact geom1='a'/></sensor>", "geom2 must be set if geom1 is set"},
      // Mended: faces without vertices, non-finite data, inertial mass, site size.
      {"<asset><mesh name='m' face='0 1 2'/></asset>",
       "Vertex length:0 should be at least 4 at line: 5 in: f.xml"},
      {"<asset><mesh name='m' vertex='0 0 0 1 0 0 0 1 0 0 0 nan'/></asset>",
       "vertex values should be finite at line: 5 in: f.xml"},
      {"<asset><mesh name='m' vertex='0 0 0 1 0 0 0 1 0 0 0 1' normal='0 0 1 0 0 1 0 0 1 0 0 "
       "inf'/></asset>",
       "normal values should be finite at line: 5 in: f.xml"},
      {"<worldbody><body><inertial pos='0 0 0' mass='-1' diaginertia='1 1 1'/></body></worldbody>",
       "mass should not be negative at line: 5 in: f.xml"},
      {"<worldbody><body><inertial pos='0 0 0' mass='nan' diaginertia='1 1 1'/></body>"
       "</worldbody>",
       "mass should not be negative at line: 5 in: f.xml"},
      {"<worldbody><site size='1 1 1 1'/></worldbody>",
       "size length should <=3 at line: 5 in: f.xml"},
      {"<actuator><motor class='nope' joint='j'/></actuator>", "invalid class nope"},
  };
  for (const auto& [body, want] : cases) {
    MemoryReader r;
    // The element of interest stands on line 5.
    r.files["f.xml"] = "<mujoco>\n\n\n\n" + body + "</mujoco>";
    EXPECT_EQ(error_of(r, "f.xml"), want) << body;
  }
  MemoryReader r;
  r.files["f.xml"] = "<mujoco>\n\n\n\n<default><geom name='x'/></default></mujoco>";
  EXPECT_EQ(error_of(r, "f.xml"),
            "name should not be set when use geom under default element " + tag5);
}

}  // namespace
}  // namespace mjcf2kvx
