// The include walk over files in a temporary directory: resolution against
// the including file, depth-first order, cycles by path and by file identity,
// the nesting bound, and errors that name the file and the include chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "kvx-loader/includes.h"

using namespace kvx_loader;
namespace fs = std::filesystem;

namespace {

// Counts every read, so a test can tell which files were never touched.
struct CountingReader final : common_compiler::AssetReader {
  std::vector<fs::path> reads;
  std::expected<common_compiler::Bytes, kavel_utils::PathError> read(const fs::path& p) override {
    reads.push_back(p);
    return common_compiler::file_asset_reader().read(p);
  }
  bool exists(const fs::path& p) override { return common_compiler::file_asset_reader().exists(p); }
};

class Includes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_includes_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }
  // A document that includes `paths` and whose world is named `name`.
  static std::string kvxx(const std::string& name, std::vector<std::string> paths) {
    std::string inc;
    for (const auto& p : paths)
      inc += fmt::format(R"({}{{"path":"{}"}})", inc.empty() ? "" : ",", p);
    return fmt::format(R"({{"includes":[{}],"kvx":{{"name":"{}"}}}})", inc, name);
  }

  // Reads the root file and walks its includes; the merge step records the
  // merged worlds' names and the include records it was given.
  std::expected<World, LoadError> load(const fs::path& root) {
    auto bytes = reader_.read(root);
    if (!bytes) return std::unexpected(LoadError::io_error(bytes.error()));
    auto doc = parse_kvx_json_document(*bytes, root);
    if (!doc) return std::unexpected(doc.error());
    return walk_kvx_document(std::move(*doc), root, reader_,
                             [&](const Include&, const Include& inc, World&& loaded,
                                 World&) -> std::expected<Include, LoadError> {
                               merged_.push_back(loaded.name);
                               records_.push_back(inc);
                               worlds_.push_back(std::move(loaded));
                               return inc;
                             });
  }

  fs::path dir_;
  CountingReader reader_;
  std::vector<std::string> merged_;
  std::vector<Include> records_;
  std::vector<World> worlds_;
};

}  // namespace

TEST_F(Includes, PathsResolveAgainstTheIncludingFile) {
  const fs::path root =
      write("root.json", kvxx("root", {"sub/a.kvxx.json", dir_.string() + "/x/../c.kvx.json"}));
  write("sub/a.kvxx.json", R"({"includes":[{"path":"../c.kvx.json"}],
      "kvx":{"name":"a","assets":{"meshes":{"m":{"source":{"Path":{"path":"m.stl"}}}}}}})");
  write("c.kvx.json", R"({"name":"c"})");
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->name, "root");
  EXPECT_EQ(merged_, (std::vector<std::string>{"a", "c", "c"}));
  EXPECT_EQ(records_[0].path, dir_ / "sub/a.kvxx.json");
  EXPECT_EQ(records_[1].path, dir_ / "c.kvx.json");  // "../" from sub/
  EXPECT_EQ(records_[2].path, dir_ / "c.kvx.json");  // absolute, normalised
  const auto& src = std::get<brevant_scene_descriptor::MeshSource::Path>(
      worlds_[0].assets.meshes.at("m").source.value);
  EXPECT_EQ(src.path, dir_ / "sub/m.stl");
}

TEST_F(Includes, DepthFirstOrderAndDiamonds) {
  const fs::path root = write("root.json", kvxx("root", {"a.json", "b.json", "c.json"}));
  write("a.json", kvxx("A", {"a1.json"}));
  write("a1.json", R"({"name":"A1"})");
  write("b.json", kvxx("B", {"d.json"}));
  write("c.json", kvxx("C", {"d.json"}));
  write("d.json", R"({"name":"D"})");
  ASSERT_TRUE(load(root));
  EXPECT_EQ(merged_, (std::vector<std::string>{"A", "A1", "B", "D", "C", "D"}));
}

TEST_F(Includes, AFailureStopsTheWalkAndNamesTheChain) {
  const fs::path root = write("root.json", kvxx("root", {"a.json", "b.json", "c.json"}));
  write("a.json", R"({"name":"A"})");
  write("b.json", kvxx("B", {"broken.json"}));
  write("broken.json", "{\n  \"name\": 5}");
  write("c.json", R"({"name":"C"})");
  auto w = load(root);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, LoadError::Kind::Parse);
  const std::string broken = (dir_ / "broken.json").string();
  EXPECT_EQ(w.error().text(), "`" + broken +
                                  "`: invalid type: integer `5`, expected a string at line 2 "
                                  "column 11\nInclude chain:\n" +
                                  root.string() + "\n -> " + (dir_ / "b.json").string() + "\n -> " +
                                  broken);
  EXPECT_EQ(merged_, (std::vector<std::string>{"A", "B"}));
  for (const fs::path& p : reader_.reads) EXPECT_NE(p, dir_ / "c.json");

  const fs::path missing_root = write("m.json", kvxx("m", {"gone.kvx.json"}));
  auto missing = load(missing_root);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, LoadError::Kind::IoError);
  const std::string gone = (dir_ / "gone.kvx.json").string();
  EXPECT_TRUE(missing.error().text().starts_with("read_to_buf failed: " + gone + ": "));
  EXPECT_TRUE(missing.error().text().ends_with("\nInclude chain:\n" + missing_root.string() +
                                               "\n -> " + gone));
}

TEST_F(Includes, CyclesByPathByIdentityAndByDepth) {
  const fs::path a = write("a.json", kvxx("A", {"b.json"}));
  write("b.json", kvxx("B", {"./a.json"}));
  auto cycle = load(a);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().kind, LoadError::Kind::CycleInclude);
  EXPECT_EQ(cycle.error().text(), "Cycle include detected:\n" + a.string() + "\n -> " +
                                      (dir_ / "b.json").string() + "\n -> " + a.string());

  // Through a symlinked directory each path is new; the file is not.
  fs::create_directory_symlink(dir_, dir_ / "loop");
  const fs::path s = write("s.json", kvxx("S", {"loop/s.json"}));
  auto looped = load(s);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().text(),
            "Cycle include detected:\n" + s.string() + "\n -> " + (dir_ / "loop/s.json").string());

  for (int i = 0; i < 65; ++i) {
    write(fmt::format("f{}.json", i), kvxx("F", {fmt::format("f{}.json", i + 1)}));
  }
  auto deep = load(dir_ / "f0.json");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, LoadError::Kind::CycleInclude);
  EXPECT_TRUE(deep.error().text().starts_with("Include nesting deeper than 64 files:\n" +
                                              (dir_ / "f0.json").string() + "\n -> "));
  EXPECT_TRUE(deep.error().text().ends_with("f64.json"));
}

TEST_F(Includes, FrontEndFailuresKeepTheirTexts) {
  write("r.xml", "<mujoco><worldbody><body><freejoint/><joint/></body></worldbody></mujoco>");
  write("r.URDF", "<robot/>");
  write("r.usda", "#usda 1.0\ndef PhysicsRevoluteJoint \"J\" { rel physics:body0 = </X> }");
  write("scene.XML", "<mujoco/>");
  const fs::path root = write("root.json", kvxx("root", {"r.xml"}));
  struct Row {
    const char* include;
    std::string text;
  };
  const Row rows[] = {
      {"r.xml", "<freejoint> can not be defined together with <joint> at None"},
      {"r.URDF", "Base link not found"},  // the URDF import's own error
      {"r.usda", "failed to compile USD `" + (dir_ / "r.usda").string() +
                     "`: " + (dir_ / "r.usda").string() +
                     ": joint /J target /X is not a collected rigid body"},
      {"scene.XML", "Invalid extension: " + (dir_ / "scene.XML").string()},
  };
  for (const Row& r : rows) {
    write("root.json", kvxx("root", {r.include}));
    auto w = load(root);
    ASSERT_FALSE(w) << r.include;
    EXPECT_EQ(w.error().text(), r.text + "\nInclude chain:\n" + root.string() + "\n -> " +
                                    (dir_ / r.include).string());
  }
  fs::create_directory(dir_ / "dir.usd");
  EXPECT_EQ(load_model_file(dir_ / "dir.usd", reader_).error().kind, LoadError::Kind::IoError);
}

TEST_F(Includes, AnMjcfFileIsCompiledIntoTheIncludedWorld) {
  write("robot/robot.xml", R"(<mujoco model="arm"><compiler meshdir="meshes"/>
    <asset><mesh file="link.stl"/></asset>
    <worldbody><body name="base"><geom type="mesh" mesh="link"/></body></worldbody></mujoco>)");
  write("robot/meshes/link.stl", "solid");
  const fs::path root = write("root.json", kvxx("root", {"robot/robot.xml"}));
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_EQ(worlds_.size(), 1u);
  EXPECT_EQ(worlds_[0].name, "arm");
  EXPECT_EQ(worlds_[0].hierarchy.bodies.at(0).link.name, "base");
  // Mesh paths come out resolved against the MJCF file's directory.
  EXPECT_EQ(std::get<brevant_scene_descriptor::MeshSource::Path>(
                worlds_[0].assets.meshes.at("link").source.value)
                .path,
            dir_ / "robot/meshes/link.stl");
}

TEST_F(Includes, ABareFileNameLoadsFromTheWorkingDirectory) {
  write("root.json", kvxx("root", {"a.json"}));
  write("a.json", R"({"name":"A"})");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto w = load("root.json");
  fs::current_path(before);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(records_.at(0).path, dir_ / "a.json");
}
