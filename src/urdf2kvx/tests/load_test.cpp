#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "kavel-log/testing/log_check.h"
#include "urdf2kvx/urdf2kvx.h"

namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;

class UrdfLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("urdf-load-" + std::to_string(std::random_device{}()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(const fs::path& rel, std::string_view text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string manifest(std::string_view name) {
    return "<?xml version='1.0'?><package format='2'><name>" + std::string(name) +
           "</name><version>1.0.0</version></package>";
  }
  static std::string mesh_robot(std::string_view uri) {
    return "<robot name='arm'><link name='base'><visual><geometry><mesh filename='" +
           std::string(uri) + "'/></geometry></visual></link></robot>";
  }
  static fs::path mesh_path(const bsd::World& w, const std::string& name) {
    return std::get<bsd::MeshSource::Path>(w.assets.meshes.at(name).source.value).path;
  }
  std::expected<urdf::UrdfLoad, urdf::UrdfError> load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return urdf::load_urdf_quiet(bytes, file, common_compiler::file_asset_reader());
  }

  fs::path root_;
};

TEST_F(UrdfLoad, PackageUrisResolveThroughTheNearestManifests) {
  write("ws/src/arm/package.xml", manifest(" arm "));
  write("ws/src/arm/urdf/package.xml", manifest("near"));
  write("ws/package.xml", manifest("near"));
  write("package.xml", manifest("top"));
  const std::string uri = "package://arm/meshes/link1.stl";
  const fs::path file =
      write("ws/src/arm/urdf/arm.urdf",
            "<robot><link name='base'><visual><geometry><mesh filename='" + uri +
                "'/></geometry></visual><visual><geometry><mesh filename='package://near/x.stl'/>"
                "</geometry></visual><collision><geometry><mesh filename='package://top/y.stl'/>"
                "</geometry></collision></link></robot>");
  auto r = load(file);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(mesh_path(r->world, uri), fs::path("../meshes/link1.stl"));
  EXPECT_EQ(mesh_path(r->world, "package://near/x.stl"), fs::path("x.stl"));
  EXPECT_EQ(mesh_path(r->world, "package://top/y.stl"), fs::path("../../../../y.stl"));
  EXPECT_EQ(r->world.source_path, file);
  EXPECT_TRUE(r->warnings.empty());

  // Without a path, the text after "package://" is the path.
  auto s =
      urdf::load_urdf_quiet(mesh_robot(uri), std::nullopt, common_compiler::file_asset_reader());
  ASSERT_TRUE(s);
  EXPECT_EQ(mesh_path(s->world, uri), fs::path("arm/meshes/link1.stl"));
  EXPECT_FALSE(s->world.source_path);
}

TEST_F(UrdfLoad, UnknownPackagesAreNamed) {
  const fs::path file = write("r/robot.urdf", mesh_robot("package://nowhere/x.stl"));
  auto r = load(file);
  ASSERT_TRUE(r);
  EXPECT_EQ(mesh_path(r->world, "package://nowhere/x.stl"), fs::path("nowhere/x.stl"));
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(
      r->warnings[0].text,
      "unknown package `nowhere` in package://nowhere/x.stl: no package.xml naming it above " +
          (root_ / "r").string());
}

TEST_F(UrdfLoad, RelativeAndAbsolutePathsWalkTheSameManifests) {
  // The manifest sits above the working directory: a relative path must
  // still reach it, and "../" in the path must not stop the walk.
  write("package.xml", manifest("top"));
  const fs::path file = write("a/b/r.urdf", mesh_robot("package://top/m.stl"));
  fs::create_directories(root_ / "a/c");
  const fs::path old = fs::current_path();
  fs::current_path(root_ / "a/c");
  std::vector<fs::path> got;
  for (const fs::path& p : {file, fs::path("../b/r.urdf"), fs::path("./../b/../b/r.urdf")}) {
    auto r = load(p);
    EXPECT_TRUE(r && r->warnings.empty()) << p;
    if (r) got.push_back(mesh_path(r->world, "package://top/m.stl"));
  }
  fs::current_path(old);
  EXPECT_EQ(got, (std::vector<fs::path>(3, fs::path("../../m.stl"))));
}

TEST_F(UrdfLoad, BrokenManifestsAboveFailTheLoad) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<catkin/>", "failed to parse package manifest: root element must be <package>"},
      {manifest("  "), "package manifest has no non-empty direct <name> element"},
      {"<package><name/><name>b</name></package>",
       "package manifest has no non-empty direct <name> element"},
      {"<package><x><name>a</name></x></package>",
       "package manifest has no non-empty direct <name> element"},
      {"<package><name>a</package>", "failed to parse package manifest: "},
      {"<package><name>\xff</name></package>", "failed to parse package manifest as UTF-8: "},
  };
  for (const auto& [text, message] : cases) {
    const fs::path m = write("ws/package.xml", text);
    const fs::path file = write("ws/src/r.urdf", mesh_robot("m.stl"));
    auto r = load(file);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, urdf::UrdfError::Kind::Path);
    EXPECT_EQ(r.error().path, m);
    EXPECT_EQ(r.error().message.substr(0, message.size()), message) << text;
  }
  write("ws/package.xml", "<catkin/>");
  auto r = load(root_ / "ws/src/r.urdf");
  EXPECT_EQ(r.error().to_load_error().text(),
            "Invalid path `" + (root_ / "ws/package.xml").string() +
                "`: failed to parse package manifest: root element must be <package>");
}

TEST_F(UrdfLoad, ErrorsCarryTheFileAndLine) {
  const fs::path file = write("r.urdf", "<robot>\n<link name='a'>\n<inertial/></link></robot>");
  auto r = load(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Failed to parse URDF `" + file.string() + "`: Custom: missing field `mass`");
  const auto e = r.error().to_load_error();
  EXPECT_EQ(e.kind, common_compiler::LoadError::Kind::Parse);
  EXPECT_EQ(e.location, file.string() + ":3:1: <inertial> of link `a`");

  const fs::path bad =
      write("bad.urdf",
            "<robot><link name='a'/><link name='b'/><joint name='j' type='fixed'>\n"
            "<parent link='x'/><child link='a'/></joint></robot>");
  auto c = load(bad);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().to_load_error().location, bad.string() + ":2:1: <parent> of joint `j`");

  // The logging load keeps the location in its debug log.
  kavel_log::testing::CaptureLog log(kavel_log::Level::Debug, "urdf2kvx");
  std::ifstream in(bad, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(urdf::load_urdf(bytes, bad, common_compiler::file_asset_reader()));
  ASSERT_EQ(log.messages(kavel_log::Level::Debug).size(), 1u);
  EXPECT_EQ(log.messages(kavel_log::Level::Debug)[0], "URDF load failed: " + c.error().text() +
                                                          "\n  at " + bad.string() +
                                                          ":2:1: <parent> of joint `j`");
}

TEST(UrdfLoadEntry, SourcePathRules) {
  auto& reader = common_compiler::file_asset_reader();
  auto bad = urdf::load_urdf_quiet("\xff", fs::path("robots/r.urdf"), reader);
  EXPECT_EQ(bad.error().message,
            "Failed to parse URDF `robots/r.urdf`: URDF buffer is not valid UTF-8");
  EXPECT_EQ(urdf::load_urdf_quiet("\xff", std::nullopt, reader).error().message,
            "URDF buffer is not valid UTF-8");
  for (const char* p : {"", "/"}) {
    auto r = urdf::load_urdf_quiet("<robot><link name='a'/></robot>", fs::path(p), reader);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message, "source path has no containing directory");
  }
  auto kept = urdf::load_urdf_quiet("<robot><link name='a'/></robot>",
                                    fs::path("no-such-dir/b/../r.urdf"), reader);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->world.source_path, fs::path("no-such-dir/b/../r.urdf"));
}

}  // namespace
