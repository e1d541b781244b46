// COLLADA route: materials, textures, naming and the refusals of its input.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common-compiler/mesh/import.h"
#include "common-compiler/testing/mesh_fixtures.h"

namespace {

using namespace common_compiler;
namespace bsd = brevant_scene_descriptor;
namespace fx = mesh_fixtures;

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(ColladaImport, MaterialColourAndMeshPairing) {
  const auto dae = fx::collada(fx::cube({1, 1, 1}), "red", {1, 0, 0, 1}, "",
                               "<reflectivity><float>0.25</float></reflectivity>");
  auto model = import_mesh_file(bytes_of(dae), "assets/box.dae");
  ASSERT_TRUE(model) << model.error().text();
  EXPECT_EQ(model->name, "assets/box.dae");
  ASSERT_EQ(model->meshes.size(), 1u);
  const auto& [key, mesh] = *model->meshes.begin();
  EXPECT_EQ(mesh.material, std::optional<std::string>("red"));
  EXPECT_TRUE(mesh.mesh.texcoord);
  EXPECT_TRUE(mesh.mesh.normal);
  auto resolved = resolve_imported_model(std::move(*model));
  ASSERT_TRUE(resolved) << resolved.error().text();
  const auto& mat = *(*resolved)[0].material;
  EXPECT_EQ(mat.color, (bsd::Color{{1, 0, 0, 1}}));
  EXPECT_FLOAT_EQ(mat.reflectance, 0.25f);
  EXPECT_FALSE(mat.texture_name);
  EXPECT_FALSE((*resolved)[0].texture);
}

TEST(ColladaImport, DiffuseTextureLiesBesideTheMeshPath) {
  const auto dae = fx::collada(fx::cube({1, 1, 1}), "wood", {}, "../tex/a.png");
  auto model = import_mesh_file(bytes_of(dae), "assets/robot.dae");
  ASSERT_TRUE(model) << model.error().text();
  ASSERT_EQ(model->textures.size(), 1u);
  const auto& [name, tex] = *model->textures.begin();
  EXPECT_EQ(name, "../tex/a.png");
  EXPECT_EQ(model->materials.at("wood").texture_name, std::optional<std::string>("../tex/a.png"));
  const auto& file = std::get<bsd::TextureSource::File>(tex.source.value).value;
  EXPECT_EQ(file, std::filesystem::path("tex/a.png"));
  EXPECT_EQ(tex.type_, bsd::TextureType::D2);
  EXPECT_EQ(tex.color_space, bsd::ColorSpace::Srgb);
  EXPECT_TRUE(tex.gen_mipmaps);
  EXPECT_FALSE(tex.compress);
}

TEST(ColladaImport, RefusalsNameTheQuotedFile) {
  const fx::Mesh cube = fx::cube({1, 1, 1});
  std::string deep = "<?xml version=\"1.0\"?><COLLADA>";
  for (int i = 0; i < 10000; ++i) deep += "<node>";
  for (int i = 0; i < 10000; ++i) deep += "</node>";
  deep += "</COLLADA>";
  struct Case {
    std::string bytes;
    std::string path;
    std::string starts;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {fx::collada(cube, "m", {1.5f, 0, 0, 1}), "a\\b.dae",
       "\"a\\\\b.dae\": ", "Color must be in the range 0.0..=1.0:"},
      {fx::collada(cube, "m", {NAN, 0, 0, 1}), "p.dae",
       "\"p.dae\": ", "Color must be in the range 0.0..=1.0:"},
      {deep, "deep.dae", "\"deep.dae\": ", "nested deeper than 256"},
      // assimp would append values for ever at a stray character, or size
      // arrays by a count the file cannot hold.
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("<p>") + 3, 1, "\x12");
       }(),
       "stray.dae", "\"stray.dae\": ", "<p> holds text that is not a list of numbers"},
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("count=\"72\""), 10, "count=\"999999999\"");
       }(),
       "count.dae", "\"count.dae\": ", "count 999999999 and stride 1 exceed"},
      // assimp throws at a reference that is not "#id" after building part
      // of its node tree, and leaks that part.
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("instance_geometry url"), 21, "instance_geometry uri");
       }(),
       "url.dae", "\"url.dae\": ", "<instance_geometry> url `` is not a reference (\"#id\")"},
      // assimp reads a data array into storage sized by its count: none
      // crashed it, too large a count made it throw halfway.
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("count=\"72\""), 10, "cuont=\"72\"");
       }(),
       "nocount.dae", "\"nocount.dae\": ", "<float_array> has no count"},
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("count=\"72\""), 10, "count=\"73\"");
       }(),
       "few.dae", "\"few.dae\": ", "<float_array> count 73 exceeds its 72 values"},
      // Each made assimp throw halfway through building the model, leaking it.
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("id=\"scene\""), 10, "id=\"scenx\"");
       }(),
       "ref.dae", "\"ref.dae\": ", "<instance_visual_scene> url `#scene` names no element"},
      // Found by fuzzing: a url naming an element of another kind.
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("url=\"#scene\""), 12, "url=\"#nrm-a\"");
       }(),
       "kind.dae", "\"kind.dae\": ",
       "<instance_visual_scene> url `#nrm-a` names a <float_array>, not a <visual_scene>"},
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("count=\"72\""), 10, "count=\"36\"");
       }(),
       "short.dae", "\"short.dae\": ", "<accessor> of `#pos-a` reads 72 values of its 36"},
      {[&] {
         std::string d = fx::collada(cube, "m", {1, 0, 0, 1});
         return d.replace(d.find("id=\"nrm-a\""), 10, "id=\"pos-a\"");
       }(),
       "twice.dae", "\"twice.dae\": ", "id `pos-a` names two elements"},
      {"<COLLADA", "cut.dae", "\"cut.dae\": ", ""},
      {"", "empty.DAE", "\"empty.DAE\": ", ""},
  };
  for (const Case& c : cases) {
    auto r = import_mesh_file(bytes_of(c.bytes), c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, LoadError::Kind::Parse);
    EXPECT_TRUE(r.error().text().starts_with(c.starts)) << r.error().text();
    EXPECT_NE(r.error().text().find(c.contains), std::string::npos) << r.error().text();
  }
}

}  // namespace
