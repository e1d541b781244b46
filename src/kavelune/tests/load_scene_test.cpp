// Loading scene files into validated worlds: every refusal of the load road
// with its text, a kvx pendulum by full and by bare name, and the source
// checks of the kinds that need a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kavel-log/process_logging.h"
#include "kavel-log/sink.h"
#include "kavel-utils/fatal.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/plugins/scene_link_walk.h"
#include "kavelune/testing/kvx_scenes.h"

namespace fs = std::filesystem;
using namespace kavelune;

namespace {

constexpr const char* kActuator =
    R"({"name":"x","actuator_type":"Motor","target":{"Joint":"hinge"},"gear":[1,0,0,0,0,0]})";

class LoadScene : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_load_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string text(const std::expected<World, LoadError>& r) {
    return r ? "ok" : r.error().text();
  }

  fs::path dir_;
};

// Changes the working directory for one scope.
struct InDirectory {
  explicit InDirectory(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old); }
  fs::path old;
};

}  // namespace

TEST_F(LoadScene, EveryRefusalNamesTheProblem) {
  const std::string d = dir_.native();
  struct Case {
    std::string file;
    std::string content;
    std::string expected;  // the whole text, or its start when `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {"scene.XML", "<mujoco/>", "Invalid extension: " + d + "/scene.XML"},
      {".xml", "<mujoco/>", "Invalid extension: " + d + "/.xml"},
      {"model", "", "Invalid extension: " + d + "/model"},
      {"robot.xml",
       "<mujoco><worldbody><body name='arm'><freejoint/><joint/></body></worldbody></mujoco>",
       "<freejoint> can not be defined together with <joint> at Some(\"arm\")"},
      // Both spellings reach the URDF import, which finds no link.
      {"robot.urdf", "<robot/>", "Base link not found"},
      {"robot.URDF", "<robot/>", "Base link not found"},
      {"stage.usd", "#usda 1.0\ndef PhysicsRevoluteJoint \"J\" { rel physics:body0 = </X> }",
       "failed to compile USD `" + d + "/stage.usd`: " + d +
           "/stage.usd: joint /J target /X is not a collected rigid body"},
      {"syntax.json", R"({"name": "a",})", "`" + d + "/syntax.json`: ", true},
      {"dup.json", std::string(R"({"actuators":[)") + kActuator + "," + kActuator + "]}",
       "Scene validation failed: Duplicate actuator name found: `x`, at indices 0 and 1"},
      {"splat.json", R"({"hierarchy":{"gaussian_splats":[{"name":"wing","asset":"ghost"}]}})",
       "Scene validation failed: Gaussian splat 'wing' references unknown asset 'ghost'."},
      {"cloud.json", R"({"assets":{"gaussian_clouds":{"c":{"source":{"path":"scan.obj"}}}}})",
       "Scene validation failed: Gaussian cloud path '" + d +
           "/scan.obj' must use .ply or .gcloud extension."},
      {"inertia.json",
       R"({"hierarchy":{"geoms":[{"name":"g","inertial":{"mass":0,"diag_inertia":[1,1,1]}}]}})",
       "Scene validation failed: World Geometry 'g' at index 0 inertial validation failed: zero "
       "mass cannot be combined with authored inertial component(s): diag_inertia"},
      {"wrapped.json",
       R"({"includes":[],"kvx":{"actuators":[)" + std::string(kActuator) + "," + kActuator + "]}}",
       "Scene validation failed: Duplicate actuator name found: `x`, at indices 0 and 1"},
      {"scene.json", R"({"includes":[],"kvx":{"name":3}})",
       "`" + d + "/scene.json`: invalid type: integer `3`, expected a string at line 1 column 30"},
      {"with_includes.json", R"({"includes":[{"path":"other.json"}],"kvx":{}})",
       "read_to_buf failed: " + d + "/other.json: ", true},
  };
  for (const Case& c : cases) {
    const fs::path p = write(c.file, c.content);
    const std::string got = text(load_world_from_file(p));
    if (c.prefix) {
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.file;
    } else {
      EXPECT_EQ(got, c.expected) << c.file;
    }
  }
  // Nothing is read for an unknown extension, so it is refused even when absent.
  EXPECT_EQ(text(load_world_from_file(dir_ / "absent.Json")),
            "Invalid extension: " + d + "/absent.Json");
  const std::string missing = text(load_world_from_file(dir_ / "absent.json"));
  EXPECT_EQ(missing.rfind("read_to_buf failed: " + d + "/absent.json: ", 0), 0u) << missing;
  // A JSON syntax error names the line and the column.
  const std::string syntax = text(load_world_from_file(dir_ / "syntax.json"));
  EXPECT_NE(syntax.find(" at line 1 column "), std::string::npos) << syntax;
}

TEST_F(LoadScene, SourcesThatNeedAPathOrAFile) {
  EXPECT_EQ(text(load_world_from_str(std::nullopt, "{}", SceneKind::Kvx)),
            "Invalid path ``: loading KVX from a buffer requires a source path");
  EXPECT_EQ(text(load_world_from_msgpack(std::nullopt, {})),
            "Invalid path ``: loading KVXB from a buffer requires a source path");
  EXPECT_EQ(text(load_world_from_str(std::nullopt, "", SceneKind::Usd)),
            "Invalid path ``: loading USD from a buffer requires a source path");
  EXPECT_EQ(text(load_world_from_str(dir_, "", SceneKind::Usd)),
            "Invalid path `" + dir_.native() + "`: filesystem-backed USD source is not a file");
  EXPECT_EQ(text(load_world_from_str(dir_ / "none.usd", "", SceneKind::Usd)),
            "Invalid path `" + dir_.native() +
                "/none.usd`: failed to access filesystem-backed USD source: No such file or "
                "directory (os error 2)");
  // An MJCF string needs no path: it is compiled where it stands.
  const auto mjcf = load_world_from_str(std::nullopt, "<mujoco/>", SceneKind::Mjcf);
  ASSERT_TRUE(mjcf.has_value()) << text(mjcf);
  EXPECT_EQ(mjcf->name, "Mujoco Model");
  EXPECT_FALSE(mjcf->source_path.has_value());
  common_compiler::FileAssetReader reader;
  EXPECT_EQ(text(block_on_scene_load(
                SceneSource{std::nullopt, UnrecognisedFormat{"a.step"}, "", &reader})),
            "Invalid extension: a.step");
}

TEST_F(LoadScene, ExtensionTableIsExact) {
  for (auto [name, kind] : {std::pair{"a.xml", 0},
                            {"a.urdf", 1},
                            {"a.URDF", 1},
                            {"a.usd", 2},
                            {"a.usda", 2},
                            {"a.usdc", 2},
                            {"a.json", 3},
                            {"a.kvxb", 4}}) {
    ASSERT_TRUE(scene_kind_of(name).has_value()) << name;
    EXPECT_EQ(static_cast<int>(*scene_kind_of(name)), kind) << name;
  }
  for (const char* name : {"a.XML", "a.Json", "a.USD", "a", ".xml", "a.kvx", "dir/"}) {
    EXPECT_FALSE(scene_kind_of(name).has_value()) << name;
  }
}

// A world loads by its full path and by its bare name from the working
// directory; its source path is the path as given, its asset paths absolute.
TEST_F(LoadScene, LoadsByFullAndBareName) {
  write("pendulum.kvx.json",
        R"({"name":"pendulum","assets":{"hfields":{"ground":{"ncol":2,"nrow":2,"size":[1,1],
            "height_scale":1,"source_type":{"Path":{"path":"terrain/../ground.hfield"}}}}}})");
  auto full = load_world_from_file(dir_ / "pendulum.kvx.json");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->name, "pendulum");
  EXPECT_EQ(*full->source_path, dir_ / "pendulum.kvx.json");
  InDirectory cwd(dir_);
  auto bare = load_world_from_file("pendulum.kvx.json");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(*bare->source_path, fs::path("pendulum.kvx.json"));
  const auto& src = std::get<brevant_scene_descriptor::HFieldSourceType::Path>(
      bare->assets.hfields.at("ground").source_type.value);
  EXPECT_EQ(src.path, fs::current_path() / "ground.hfield");
}

// The shared library's kvx scenes load from disk as valid worlds.
TEST_F(LoadScene, SharedLibraryScenesLoad) {
  namespace t = kavelune::testing;
  struct Case {
    const char* file;
    std::string text;
    std::size_t bodies;
    std::size_t actuators;
  };
  const Case cases[] = {
      {"pendulum.kvx.json", t::kvx_pendulum_json(), 1, 0},
      {"box_on_plane.json", t::kvx_box_on_plane_json(), 1, 0},
      {"stack.kvx.json", t::kvx_stack_json(4), 4, 0},
      {"humanoid.kvx.json", t::kvx_humanoid_json(), 1, 10},
  };
  for (const Case& c : cases) {
    auto w = load_world_from_file(t::write_scene_file(dir_, c.file, c.text));
    ASSERT_TRUE(w) << c.file << ": " << w.error().text();
    EXPECT_EQ(w->hierarchy.bodies.size(), c.bodies) << c.file;
    EXPECT_EQ(w->actuators.size(), c.actuators) << c.file;
  }
  auto h = load_world_from_file(dir_ / "humanoid.kvx.json");
  std::size_t links = 0;
  kavelune::SceneLinkWalk walk(h->hierarchy);
  while (walk.next()) ++links;
  EXPECT_EQ(links, 12u);  // torso, head, 2 x (2 arm + 3 leg segments)
  EXPECT_EQ(h->hierarchy.bodies[0].link.children[1].joints[0].pos_limit.upper, 1.5f);
}

// A reader that starts another load from inside a read: a broken invariant.
TEST_F(LoadScene, ANestedLoadOnOneThreadIsFatal) {
  struct NestingReader final : common_compiler::AssetReader {
    std::expected<common_compiler::Bytes, kavel_utils::PathError> read(const fs::path& p) override {
      (void)load_world_from_file(p);
      return "{}";
    }
    bool exists(const fs::path&) override { return true; }
  } reader;
  const fs::path p = write("outer.json", "{}");
  EXPECT_THROW((void)block_on_scene_load_from_path(p, reader), kavel_utils::Fatal);
  EXPECT_TRUE(load_world_from_file(p));  // the thread may load again afterwards
}

TEST_F(LoadScene, BaseDirectoryOfADescriptor) {
  World w;
  EXPECT_EQ(descriptor_base_directory(w).value(), fs::path());
  w.source_path = "/scenes/a/robot.json";
  EXPECT_EQ(descriptor_base_directory(w).value(), fs::path("/scenes/a"));
  w.source_path = "robot.json";
  EXPECT_EQ(descriptor_base_directory(w).value(), fs::path());
  w.source_path = "/";
  EXPECT_EQ(descriptor_base_directory(w).error().text(), "Path has no parent: /");
}

// The kvx branch logs before reading and after validating; a refused source
// logs nothing.
TEST_F(LoadScene, LogLinesOfTheKvxRoad) {
  struct Collect final : kavel_log::LogSink {
    std::vector<std::pair<std::string, std::string>> lines;
    void on_record(const kavel_log::LogRecord& r) override {
      if (r.target.rfind("kvx_loader", 0) == 0) lines.emplace_back(r.target, r.message);
    }
  };
  kavel_log::init_process_logging(kavel_log::Level::Info);
  kavel_log::ProcessLogState* state = kavel_log::log_global_state();
  ASSERT_NE(state, nullptr);
  auto sink = std::make_shared<Collect>();
  const kavel_log::LogSinkHandle handle = kavel_log::add_log_sink(*state, sink);
  (void)load_world_from_str(std::nullopt, "{}", SceneKind::Kvx);
  EXPECT_TRUE(sink->lines.empty());
  const fs::path p = write("logged.json", "{}");
  ASSERT_TRUE(load_world_from_file(p));
  using Line = std::pair<std::string, std::string>;
  EXPECT_EQ(sink->lines,
            (std::vector<Line>{{"kvx_loader", "Loading KVX from buffer: " + p.native()},
                               {"kvx_loader::reader", "KVX loaded successfully: " + p.native()}}));
}
