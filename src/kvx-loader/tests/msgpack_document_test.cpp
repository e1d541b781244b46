// Binary documents through the loader's decoder: the form by shape, the
// default scene, and the texts of the whole-document rules.
#include <gtest/gtest.h>

#include "brevant-scene-descriptor/testing/byte_notation.h"
#include "kvx-loader/document.h"

using namespace kvx_loader;
using brevant_scene_descriptor::testing::msgpack_bytes;

namespace {

// The decoded document's world name (with includes count), or the error text.
std::string decoded(const char* notation) {
  auto r = decode_kvx_msgpack(msgpack_bytes(notation));
  if (!r) return r.error().text();
  return "world `" + r->kvx.name + "`, " + std::to_string(r->includes.size()) + " includes";
}

}  // namespace

TEST(MsgpackDocument, FormByShapeAndItsTexts) {
  struct Row {
    const char* bytes;
    const char* expect;
  };
  const Row rows[] = {
      {"map:0", "world ``, 0 includes"},
      {"arr:0", "world ``, 0 includes"},
      {"bin:", "world ``, 0 includes"},
      {"", "IO error while reading marker: failed to fill whole buffer"},
      {R"(map:1 "name" "s")", "world `s`, 0 includes"},
      {R"(map:1 0 "s")", "world `s`, 0 includes"},
      {R"(map:2 "includes" arr:0 "kvx" map:1 "name" "s")", "world `s`, 0 includes"},
      {R"(map:2 "includes" arr:1 map:1 "path" "a.json" "kvx" map:0)", "world ``, 1 includes"},
      {R"(arr:2 arr:0 map:1 "name" "w")", "world `w`, 0 includes"},
      // Keys by position: field 0 of a KvxX is the include list.
      {R"(map:2 0 arr:1 map:1 0 "a.json" 1 map:1 0 "w")", "world `w`, 1 includes"},
      {R"(map:2 1 map:0 0 "w")", "world `w`, 0 includes"},
      // A KvxX by its shape reports its own errors instead of loading an
      // empty scene.
      {R"(map:2 "includes" arr:1 42 "kvx" map:0)",
       "invalid type: integer `42`, expected struct Include"},
      {R"(map:1 "kvx" map:0)", "missing field `includes`"},
      {R"(map:2 "includes" arr:1 arr:1 "a.json" "kvx" map:0)",
       "invalid length 3, expected struct Include with 8 elements"},
      {"arr:16 nil nil nil nil nil nil nil nil nil nil nil nil nil nil nil nil",
       "invalid type: unit value, expected a string"},
      {R"(arr:16 "w" map:0 map:0 arr:0 arr:3 arr:0 arr:0 arr:0 arr:1 arr:0 )"
       R"(arr:18 f64:0.01 nil 100 f64:0.001 2 "PGS" false false false false false false false )"
       R"(true true nil nil nil map:0 arr:4 false 45 90 -45 )"
       R"(arr:6 arr:0 arr:0 arr:0 arr:0 arr:0 arr:0 arr:1 arr:0 arr:2 nil nil arr:0 )"
       R"(map:1 "plugins" map:0 map:0 0)",
       "array had incorrect length, expected 15"},
      // Bytes after the document are not looked at.
      {R"(map:1 "name" "s" raw:c1c1)", "world `s`, 0 includes"},
      {R"(map:1 "source_path" "x")", "world ``, 0 includes"},
  };
  for (const Row& row : rows) EXPECT_EQ(decoded(row.bytes), row.expect) << row.bytes;
}

TEST(MsgpackDocument, EmptyDocumentIsTheDefaultScene) {
  auto doc = decode_kvx_msgpack(msgpack_bytes("map:0"));
  ASSERT_TRUE(doc);
  const auto& w = doc->kvx;
  EXPECT_EQ(w, World{});
  EXPECT_EQ(w.simulate_option.timestep, 0.01f);
  EXPECT_EQ(w.simulate_option.constraint_solver_iterations, 100u);
  EXPECT_EQ(w.simulate_option.friction_model, 2u);
  EXPECT_EQ(w.visual.env_map_intensity, 1000.0f);
  EXPECT_EQ(w.visual.fog_start, 5000.0f);
  EXPECT_EQ(w.visual.ssgi.ray_count, 2u);
  EXPECT_EQ(w.visual.ssgi.r_ray_count, 64u);
  EXPECT_EQ(w.free_camera.fovy, 45.0f);
}

TEST(MsgpackDocument, StreamFormThroughTheLoaderEntries) {
  EXPECT_EQ(
      parse_kvx_json_document(R"({"simulate_option":{"timestep":0.01}})", "s.json").error().text(),
      "`s.json`: missing field `constraint_solver_iterations` at line 1 column 36");
  auto material = parse_kvx_json_document(
      R"({"assets":{"materials":{"m":{},"n":{"transmissive":0.5}}}})", "s.json");
  ASSERT_TRUE(material) << material.error().text();
  EXPECT_EQ(material->kvx.assets.materials.at("m"), brevant_scene_descriptor::Material{});
  EXPECT_EQ(material->kvx.assets.materials.at("n"), brevant_scene_descriptor::Material{});
  EXPECT_EQ(parse_kvx_json_document("\f{}", "s.json").error().text(),
            "`s.json`: expected value at line 1 column 1");
}
