// The file-system reader and the file-name rules of the loaders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common-compiler/file_reader.h"
#include "common-compiler/load_error.h"
#include "common-compiler/model_format.h"

using namespace common_compiler;
namespace fs = std::filesystem;

TEST(FileReader, ReadsWholeFilesAndNamesEveryFailure) {
  const fs::path dir = fs::temp_directory_path() / ("kv_reader_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "empty.json");
  std::string big(200000, 'x');
  big[123456] = '\0';
  std::ofstream(dir / "big.bin", std::ios::binary) << big;

  FileAssetReader& reader = file_asset_reader();
  auto empty = reader.read(dir / "empty.json");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(reader.read(dir / "big.bin").value(), big);

  auto missing = reader.read(dir / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(LoadError::io_error(missing.error()).text(),
            "read_to_buf failed: " + (dir / "missing.json").string() +
                ": No such file or directory (os error 2)");
  auto directory = reader.read(dir);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().reason, "Is a directory (os error 21)");
  // A NUL byte would cut the path short at the system call: refused, not truncated.
  auto nul = reader.read(fs::path((dir / "empty.json").string() + std::string(1, '\0') + "x"));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().context, "read_to_buf failed");

  EXPECT_TRUE(reader.exists(dir));
  EXPECT_TRUE(reader.exists(dir / "empty.json"));
  EXPECT_FALSE(reader.exists(dir / "missing.json"));
  fs::remove_all(dir);
}

TEST(FileNames, StemsAndExtensionsByTheUsualRule) {
  struct Row {
    const char* path;
    const char* stem;  // nullptr: none
    const char* ext;
  };
  const Row rows[] = {
      {"", nullptr, nullptr},
      {"/", nullptr, nullptr},
      {"x/..", nullptr, nullptr},
      {"..", nullptr, nullptr},
      {"./", nullptr, nullptr},
      {"a/b/", "b", nullptr},
      {"a/b.json/", "b", "json"},
      {"x/.", "x", nullptr},
      {"scene.kvx.json", "scene.kvx", "json"},
      {".kvx.json", ".kvx", "json"},
      {".kvx", ".kvx", nullptr},
      {"a.", "a", ""},
      {"/d/kvx.json", "kvx", "json"},
  };
  for (const Row& r : rows) {
    const auto stem = file_stem(r.path);
    const auto ext = file_extension(r.path);
    EXPECT_EQ(stem.has_value(), r.stem != nullptr) << r.path;
    if (stem && r.stem) {
      EXPECT_EQ(*stem, r.stem) << r.path;
    }
    EXPECT_EQ(ext.has_value(), r.ext != nullptr) << r.path;
    if (ext && r.ext) {
      EXPECT_EQ(*ext, r.ext) << r.path;
    }
  }
}

TEST(FileNames, FormatsByExactExtension) {
  EXPECT_EQ(model_format("a/robot.URDF"), ModelFormat::Urdf);
  EXPECT_EQ(model_format("robot.urdf"), ModelFormat::Urdf);
  EXPECT_EQ(model_format("s.xml"), ModelFormat::Mjcf);
  EXPECT_EQ(model_format("s.usdc"), ModelFormat::Usd);
  EXPECT_EQ(model_format("s.kvx.json"), ModelFormat::KvxJson);
  EXPECT_EQ(model_format("s.kvxb"), ModelFormat::KvxMsgpack);
  for (const char* no : {"scene.XML", "model.Json", "robot.Urdf", "scene", ".json", "a."}) {
    EXPECT_FALSE(model_format(no)) << no;
  }
  EXPECT_EQ(LoadError::invalid_extension("scene.XML").text(), "Invalid extension: scene.XML");
  const LoadError bad = LoadError::invalid_path("k/..", "path has no file stem");
  EXPECT_EQ(bad.text(), "Invalid path `k/..`: path has no file stem");
  EXPECT_EQ(bad.debug(), R"(InvalidPath { path: "k/..", reason: "path has no file stem" })");
}
