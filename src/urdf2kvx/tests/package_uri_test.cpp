#include <gtest/gtest.h>

#include "urdf2kvx/package_uri.h"

namespace {

namespace fs = std::filesystem;
using urdf::PackageRoots;

// The outcome as one text: "=" unchanged, "-> path", or "! path | message".
std::string outcome(std::string_view text, const PackageRoots& roots) {
  const urdf::PackageUriResult r = urdf::resolve_package_uri(text, roots);
  if (std::holds_alternative<urdf::NotPackageUri>(r)) return "=";
  if (auto* p = std::get_if<fs::path>(&r)) return "-> " + p->string();
  const auto& e = std::get<urdf::UrdfError>(r);
  return "! " + e.path.string() + " | " + e.message;
}

TEST(PackageUri, Table) {
  const PackageRoots none;
  const PackageRoots up2{{"pkg", "../.."}};
  const PackageRoots here{{"pkg", ""}};
  const std::string bad = "invalid package URI: ";
  const std::vector<std::tuple<std::string, const PackageRoots*, std::string>> cases = {
      {"meshes/base.stl", &none, "="},
      {"/abs/base.stl", &none, "="},
      {"PACKAGE://pkg/a.stl", &none, "="},
      {"package://", &none, "! package:// | " + bad + "expected package://<package>/<path>"},
      {"package://pkg", &none, "! package://pkg | " + bad + "expected package://<package>/<path>"},
      {"package:///a.stl", &none, "! package:///a.stl | " + bad + "package name must be non-empty"},
      {"package://../a.stl", &none,
       "! package://../a.stl | " + bad + "package name must not be `.` or `..`"},
      {"package://pkg/", &none, "! package://pkg/ | " + bad + "asset path must be non-empty"},
      {"package://pkg/a/..", &none,
       "! package://pkg/a/.. | " + bad + "asset path must be non-empty"},
      {"package://pkg/./", &none, "! package://pkg/./ | " + bad + "asset path must be non-empty"},
      {"package://pkg//a.stl", &none,
       "! package://pkg//a.stl | " + bad + "asset path must be relative"},
      {"package://pkg/a//b.stl", &here, "-> a/b.stl"},
      {"package://pkg/../x.stl", &here,
       "! package://pkg/../x.stl | package URI asset path escapes its package root"},
      {"package://pkg/a/../../x.stl", &here,
       "! package://pkg/a/../../x.stl | package URI asset path escapes its package root"},
      {"package://pkg/a/../x.stl", &here, "-> x.stl"},
      {"package://C:/x.stl", &none,
       "! package://C:/x.stl | " + bad +
           "package URI segments must not begin with an ASCII drive prefix"},
      {"package://pkg/c:/x.stl", &none,
       "! package://pkg/c:/x.stl | " + bad +
           "package URI segments must not begin with an ASCII drive prefix"},
      {"package://C/x.stl", &none, "-> C/x.stl"},
      {"package://pkg/1:/x.stl", &none, "-> pkg/1:/x.stl"},
      {"package://pkg\\a.stl", &none,
       "! package://pkg\\a.stl | " + bad + "backslash is not allowed in package URIs"},
      {"package://pkg/meshes/./a.stl", &up2, "-> ../../meshes/a.stl"},
      {"package://pkg/meshes/./a.stl", &here, "-> meshes/a.stl"},
      {"package://pkg/meshes/../meshes/a.stl", &none, "-> pkg/meshes/../meshes/a.stl"},
  };
  for (const auto& [text, roots, want] : cases) EXPECT_EQ(outcome(text, *roots), want) << text;
}

TEST(PackageUri, LexicalHelpers) {
  const std::vector<std::pair<std::string, std::string>> norm = {
      {"a/./b/../c", "a/c"},  {"../x/../../y", "../../y"},
      {"/../a", "/a"},        {"", ""},
      {"a/b/../../..", ".."}, {"./a", "a"},
      {"a/b/", "a/b"}};
  for (const auto& [in, out] : norm) EXPECT_EQ(urdf::normalize_lexically(in).string(), out) << in;
  EXPECT_EQ(urdf::relative_path_between("/r/robots/arm/urdf", "/r/robots/arm"), fs::path(".."));
  EXPECT_EQ(urdf::relative_path_between("/r/robots/arm/urdf", "/r/robots"), fs::path("../.."));
  EXPECT_EQ(urdf::relative_path_between("a/b", "a/b"), fs::path());
  EXPECT_EQ(urdf::relative_path_between("a/b", "a/b/c"), fs::path());
}

TEST(PackageUri, CatalogueRewriteKeepsNames) {
  namespace bsd = brevant_scene_descriptor;
  bsd::AssetSpecs assets;
  assets.meshes["package://pkg/m.stl"].source.value =
      bsd::MeshSource::Path{"package://pkg/m.stl", {}};
  assets.meshes["plain.stl"].source.value = bsd::MeshSource::Path{"plain.stl", {}};
  assets.textures["package://pkg/t.png"].source.value =
      bsd::TextureSource::File{"package://pkg/t.png"};
  ASSERT_TRUE(urdf::resolve_urdf_package_uris(assets, {{"pkg", ".."}}));
  EXPECT_EQ(
      std::get<bsd::MeshSource::Path>(assets.meshes.at("package://pkg/m.stl").source.value).path,
      fs::path("../m.stl"));
  EXPECT_EQ(std::get<bsd::MeshSource::Path>(assets.meshes.at("plain.stl").source.value).path,
            fs::path("plain.stl"));
  EXPECT_EQ(
      std::get<bsd::TextureSource::File>(assets.textures.at("package://pkg/t.png").source.value)
          .value,
      fs::path("../t.png"));
  assets.meshes["package://pkg/../x"].source.value =
      bsd::MeshSource::Path{"package://pkg/../x", {}};
  EXPECT_FALSE(urdf::resolve_urdf_package_uris(assets, {}));
}

}  // namespace
