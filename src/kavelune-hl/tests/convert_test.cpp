// The scene's mesh assets into the mesh set: sources, shared submeshes,
// in-file materials and textures under "<source>#<name>" keys.
#include <gtest/gtest.h>

#include "kavel-log/testing/log_check.h"
#include "kavel-utils/fatal.h"
#include "kavelune-hl/kvx2model/convert.h"

namespace kavelune_hl::kvx2model {
namespace {

bsd::MeshData tetra(const char* name) {
  bsd::MeshData m;
  m.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
  m.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}};
  m.name = name;
  return m;
}

MeshAssetInput asset(std::string name, kmc::MeshSourceKey key, std::set<std::string> using_ = {}) {
  MeshAssetInput a;
  a.name = std::move(name);
  a.source = std::move(key);
  a.using_meshes = std::move(using_);
  return a;
}

TEST(Kvx2Model, FileMeshesShareCanonicalMeshesAndCarryTheirMaterials) {
  const kavel_log::testing::ExpectLog logged0(kavel_log::Level::Error, "zovizazu_ra::kvx2model",
                                              "no material is set");

  const auto file = kmc::MeshSourceKey::from_path("parts/arm.obj");
  LoadedAssets in;
  bsd::Material steel;
  steel.name = "steel";
  bsd::Texture grain;
  grain.name = "grain";
  in.sources[file] = {LoadedMesh{"upper", tetra("upper"), steel, grain},
                      LoadedMesh{"lower", tetra("lower"), {}, grain}};
  in.meshes = {asset("arm", file),
               asset("arm_again", kmc::MeshSourceKey::from_path("parts//arm.obj")),
               asset("upper_only", file, {"upper"})};
  in.materials["own"] = bsd::Material{};
  auto out = convert(std::move(in), bsd::World{}, nullptr);
  ASSERT_TRUE(out) << out.error().message();
  const MeshModelSet& s = out->meshes;
  EXPECT_EQ(s.canonical_meshes.size(), 2u);
  EXPECT_EQ(s.sources.at("arm").canonical_ids, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(s.sources.at("arm_again").canonical_ids, s.sources.at("arm").canonical_ids);
  EXPECT_EQ(s.sources.at("upper_only").canonical_ids, std::vector<std::uint64_t>{0});
  EXPECT_EQ(s.mesh_materials.at(0), "parts/arm.obj#steel");
  EXPECT_EQ(s.mesh_materials.at(1), std::nullopt);  // a texture without a material is dropped
  EXPECT_EQ(s.materials.at("parts/arm.obj#steel").texture_name, "parts/arm.obj#grain");
  EXPECT_TRUE(s.materials.contains("own"));
  EXPECT_EQ(s.textures.size(), 1u);
  EXPECT_TRUE(out->cooked.hulls.empty());
}

TEST(Kvx2Model, MissingSourcesAndInFileMeshes) {
  LoadedAssets in;
  in.meshes = {asset("ghost", kmc::MeshSourceKey::from_memory("ghost"))};
  auto out = convert(std::move(in), bsd::World{}, nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "Mesh not found in assets: memory:ghost");

  const auto file = kmc::MeshSourceKey::from_path("a.obj");
  LoadedAssets partial;
  partial.sources[file] = {LoadedMesh{"a", tetra("a"), {}, {}}};
  partial.meshes = {asset("m", file, {"a", "b", "c"})};
  try {
    (void)convert(std::move(partial), bsd::World{}, nullptr);
    FAIL() << "no fatal error";
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "mesh source a.obj references missing in-file meshes: {\"b\", \"c\"}");
  }
}

}  // namespace
}  // namespace kavelune_hl::kvx2model
