// Malformed documents: the first fault with its exact text and position.
#include <gtest/gtest.h>

#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

namespace {

struct Case {
  const char* doc;
  const char* error;
};

std::string world_error(const std::string& doc) {
  auto r = parse_world_json(doc);
  return r ? "ok" : r.error().text();
}

template <class T>
std::string error_of(const std::string& doc) {
  auto r = read_json<T>(doc);
  return r ? "ok" : r.error().text();
}

}  // namespace

TEST(JsonErrors, WorldDocuments) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"{}\n  x", "trailing characters at line 2 column 3"},
      {"{} \n\t ", "ok"},
      {R"({"name": "a", "name": "a"})", "duplicate field `name` at line 1 column 21"},
      {R"({"comment": 1, "comment": [[{}]], "source_path": "x"})", "ok"},
      {"{\n\"actuators\": [{\"actuator_type\": \"Motor\", \"target\": {\"Joint\": \"j\"}}]}",
       "missing field `gear` at line 2 column 66"},
      {R"({"simulate_option": {"timestep": 0.01, "constraint_solver_iterations": -1}})",
       "invalid value: integer `-1`, expected usize at line 1 column 73"},
      {R"({"simulate_option": {"constraint_solver_iterations": 1.5}})",
       "invalid type: floating point `1.5`, expected usize at line 1 column 56"},
      {R"({"simulate_option": {"solver_type": "PGS"}})",
       "missing field `timestep` at line 1 column 42"},
      {R"({"simulate_option": {"timestep": 0.01, "solver_type": "pgs"}})",
       "unknown variant `pgs`, expected one of `PGS`, `PGSIMPR`, `Newton` at line 1 column 59"},
      {R"({"simulate_option": {"gravity": [0, -9.81]}})",
       "invalid length 2, expected an array of length 3 at line 1 column 42"},
      {R"({"hierarchy": {"geoms": [{"position": [1, 2]}]}})",
       "invalid length 2, expected a matrix array at line 1 column 44"},
      {R"({"hierarchy": {"geoms": [{"position": [1, 2, 3, 4]}]}})",
       "invalid length 3, expected a matrix array at line 1 column 49"},
      {R"({"hierarchy": {"geoms": [{"shape": "box"}]}})",
       "unknown variant `box`, expected one of `Plane`, `Sphere`, `Capsule`, `Cylinder`, `Box`, "
       "`Ellipsoid`, `Mesh`, `HField`, `InfinitePlane`, `Sdf` at line 1 column 40"},
      {R"({"hierarchy": {"geoms": [{"collision_mask": {"collide_group": 2}}]}})",
       "missing field `collide_with` at line 1 column 64"},
      {R"({"hierarchy": {"geoms": [{"physics_material": {"friction": [1, 0, 0]}}]}})",
       "missing field `contact_model` at line 1 column 69"},
      {R"({"hierarchy": {"geoms": [{"priority": -1}]}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 40"},
      {R"({"hierarchy": {"geoms": [{"margin": 1e40}]}})", "ok"},
      {R"({"hierarchy": {"bodies": [{"free": {"friction_loss": 0}}]}})",
       "missing field `armature` at line 1 column 55"},
      {R"({"free_camera": null})",
       "invalid type: null, expected struct FreeCamera at line 1 column 20"},
      {R"({"free_camera": {"orthographic": false, "fovy": 1, "azimuth": 2}})",
       "missing field `elevation` at line 1 column 64"},
      {R"({"assets": {"materials": []}})",
       "invalid type: sequence, expected a map at line 1 column 26"},
      {R"({"visual": {"dir_shadow_size": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
      {R"({"visual": {"ssgi": {"active": true}}})",
       "missing field `resolution_scale` at line 1 column 36"},
      {R"({"visual": {"tonemapping": {}}})", "missing field `method` at line 1 column 29"},
      {R"({"equality_constraint_set": {"connects": [], "welds": []}})",
       "missing field `joints` at line 1 column 57"},
      {R"({"extension": {}})", "missing field `plugins` at line 1 column 16"},
      {R"({"sensors": {"frame": []}})", "missing field `subtree` at line 1 column 25"},
      {R"({"tendon_set": {}})", "missing field `joint_tendons` at line 1 column 17"},
      {R"({"name": "a" "b"})", "expected `,` or `}` at line 1 column 14"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name": "a",})", "trailing comma at line 1 column 14"},
      {R"({"keyframes": [{},]})", "trailing comma at line 1 column 19"},
      {R"({"keyframes": [[null, null, [], [], [], 5]]})",
       "trailing characters at line 1 column 41"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
      {R"({"name": nul})", "expected ident at line 1 column 13"},
      {R"({"name": "a)", "EOF while parsing a string at line 1 column 11"},
      {"{\"name\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {R"({"name": "\q"})", "invalid escape at line 1 column 12"},
      {R"({"name": "\ud800"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"name": "\u00e9\n"})", "ok"},
      {R"({"name": 01})", "invalid number at line 1 column 11"},
      {R"({"hierarchy": {"geoms": [{"margin": 1e999}]}})",
       "number out of range at line 1 column 41"},
      {R"({"name": "a")", "EOF while parsing an object at line 1 column 12"},
      {R"({"keyframes": [)", "EOF while parsing a list at line 1 column 15"},
      {R"({"keyframes": [{})", "EOF while parsing a list at line 1 column 17"},
  };
  for (const Case& c : cases) EXPECT_EQ(world_error(c.doc), c.error) << c.doc;
}

TEST(JsonErrors, NestingLimit) {
  // 127 open containers read; the 128th is refused. Skipped values are not counted.
  auto nested = [](int depth) {
    std::string doc = "{\"keyframes\": ";
    // World map (1) + keyframes list (2) + keyframe sequence (3) + dof_pos list (4) ...
    // The dof_pos list holds floats, so nest through link children instead.
    (void)depth;
    return doc;
  };
  (void)nested;
  auto links = [](int depth) {
    // World map, hierarchy map, bodies list, body map, then link maps and
    // children lists alternately.
    std::string open = R"({"hierarchy": {"bodies": [{"link": )";
    std::string close = "}]}}";
    int levels = 4;
    std::string mid = "{}";
    std::string pre, post;
    while (levels + 1 < depth) {
      pre += R"({"children": [)";
      post = "]}" + post;
      levels += 2;
    }
    return std::pair{open + pre + mid + post + close, levels + 1};
  };
  auto [ok_doc, ok_levels] = links(127);
  ASSERT_EQ(ok_levels, 127);
  EXPECT_EQ(world_error(ok_doc), "ok");
  auto [bad_doc, bad_levels] = links(129);
  ASSERT_EQ(bad_levels, 129);
  EXPECT_NE(world_error(bad_doc).find("recursion limit exceeded at line 1"), std::string::npos);

  std::string deep_skip = R"({"comment": )" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(world_error(deep_skip), "ok");
}

TEST(JsonErrors, RecordAndEnumerationRules) {
  const Case include_cases[] = {
      {R"(["a.json"])",
       "invalid length 3, expected struct Include with 8 elements at line 1 column 10"},
      {"[]", "invalid length 0, expected struct Include with 8 elements at line 1 column 2"},
      {R"({"position": [0, 0, 0]})", "missing field `path` at line 1 column 23"},
  };
  for (const Case& c : include_cases) EXPECT_EQ(error_of<Include>(c.doc), c.error) << c.doc;

  const Case kvxx_cases[] = {
      {R"({"kvx": {}})", "missing field `includes` at line 1 column 11"},
      {"{}", "missing field `includes` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct KvxX with 2 elements at line 1 column 2"},
      {"[[]]", "invalid length 1, expected struct KvxX with 2 elements at line 1 column 4"},
      {R"({"includes": [], "kvx": {}})", "ok"},
  };
  for (const Case& c : kvxx_cases) EXPECT_EQ(error_of<KvxX>(c.doc), c.error) << c.doc;

  const Case actuator_cases[] = {
      {R"({"actuator_type": "Velocity", "target": {"Joint": "j"}, "gear": [1,0,0,0,0,0]})",
       "invalid type: unit variant, expected newtype variant at line 1 column 28"},
      {R"({"actuator_type": {"Velocity": 30.0}, "target": {"joint": "j"}})",
       "unknown variant `joint`, expected one of `FloatingBase`, `Joint`, `Tendon`, `Link` at line "
       "1 column 56"},
      {R"({"actuator_type": {"Motor": null, "Velocity": 1.0}})",
       "expected value at line 1 column 32"},
      {R"({"actuator_type": {"Motor": 1}})",
       "invalid type: integer `1`, expected unit at line 1 column 29"},
      {R"({"gear": [1, 0, 0]})",
       "invalid length 3, expected an array of length 6 at line 1 column 18"},
      {R"({"gear": [1, 0, 0, 0, 0, 0, 0]})", "trailing characters at line 1 column 29"},
      {R"({"target": {"Joint": "j"}})", "missing field `actuator_type` at line 1 column 26"},
  };
  for (const Case& c : actuator_cases) EXPECT_EQ(error_of<Actuator>(c.doc), c.error) << c.doc;

  EXPECT_EQ(error_of<GeneralParam>(R"({"dyntype": "filter"})"),
            "unknown variant `filter`, expected one of `None_`, `Integrator`, `Filter`, "
            "`FilterExact` at line 1 column 20");
  EXPECT_EQ(error_of<GainType>(R"("Fix")"),
            "unknown variant `Fix`, expected `Fixed` or `Affine` at line 1 column 5");
  EXPECT_EQ(error_of<ConstraintForceModel>(R"("Hard")"),
            "invalid type: unit variant, expected struct variant at line 1 column 6");
  EXPECT_EQ(error_of<ConstraintForceModel>(R"({"Hard": {"bounciness": 0.5}})"),
            "missing field `erp` at line 1 column 28");
  EXPECT_EQ(error_of<ConstraintForceModel>(R"({"Impedance": {}})"),
            "missing field `spring` at line 1 column 16");
  EXPECT_EQ(error_of<ForceOverride>(R"({"Impedance": {}})"), "ok");
  EXPECT_EQ(error_of<Impedance>("[0.9, 0.95, 0.001, 0.5]"),
            "invalid length 4, expected struct Impedance with 5 elements at line 1 column 23");
  EXPECT_EQ(error_of<ImpedanceDamping>(R"({"damping": 1, "impedance": {"d0": 1}})"),
            "invalid type: map, expected f32 at line 1 column 29");
  EXPECT_EQ(error_of<StiffnessDamping>(R"({"K": 1, "d": 2})"),
            "missing field `k` at line 1 column 16");
  // JSON stops at the first value beyond the tuple (the binary form counts them).
  EXPECT_EQ(error_of<ContactMatch>(R"({"GeomPair": ["a", "b", "c"]})"),
            "trailing characters at line 1 column 25");
  EXPECT_EQ(error_of<ContactMatch>(R"({"GeomPair": ["a"]})"),
            "invalid length 1, expected tuple variant ContactMatch::GeomPair with 2 elements at "
            "line 1 column 18");
  EXPECT_EQ(error_of<LidarSensor>(R"([null, "s"])"),
            "invalid length 2, expected struct LidarSensor with 7 elements at line 1 column 11");
  EXPECT_EQ(error_of<LidarSensor>(R"({"site": "s", "cutoff": 1, "exclude": "ParentBody"})"),
            "unknown variant `ParentBody`, expected one of `none`, `parentbody`, `parentsubtree` "
            "at line 1 column 50");
  EXPECT_EQ(error_of<JointTendon>(
                R"([null, [], null, [[1,1],[0.9,0.95,0.001,0.5,2]], null, "Automatic", 0])"),
            "invalid length 7, expected struct JointTendon with 8 elements at line 1 column 70");
  EXPECT_EQ(error_of<Texture>(R"([null, {"File": "a.png"}, "D2", "Srgb", true])"),
            "invalid length 6, expected struct Texture with 8 elements at line 1 column 45");
  EXPECT_EQ(
      error_of<SimulateOption>("[0.01, null, 100, 0.001, 2, \"PGS\", false, false, false, "
                               "false, false, false, false, false, true, null, null]"),
      "invalid length 17, expected struct SimulateOption with 22 elements at line 1 column 108");
  EXPECT_EQ(error_of<MeshAsset>(R"({"source": "Path"})"),
            "invalid type: unit variant, expected struct variant at line 1 column 17");
  EXPECT_EQ(error_of<MeshData>(R"({"vertices": null})"),
            "invalid type: null, expected array of Vec3 or binary bytes at line 1 column 17");
  EXPECT_EQ(error_of<MeshData>(R"({"vertices": [], "triangles": 5})"),
            "invalid type: integer `5`, expected null, array of Vec3u, or binary bytes at line 1 "
            "column 31");
  EXPECT_EQ(error_of<Mark>(R"("None")"),
            "unknown variant `None`, expected one of `None_`, `Edge`, `Cross`, `Random` at line 1 "
            "column 6");
  EXPECT_EQ(
      error_of<Texture>(
          R"({"source": {"File": "a.png"}, "type": "D2", "color_space": "Srgb", "gen_mipmaps": true})"),
      "missing field `type_` at line 1 column 87");
}
