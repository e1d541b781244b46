#pragma once
// Writes hand-made usda text into a fresh directory and opens it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "brevant-usd-scene/usd_scene.h"

namespace usd_scene_test {

class Files {
 public:
  Files() {
    dir_ = std::filesystem::temp_directory_path() /
           ("usd-scene-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Files() { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

// Opens one layer of prim text (the "#usda 1.0" header is added).
inline brevant_usd_scene::UsdSceneStage open_text(Files& f, const std::string& body,
                                                  const std::string& name = "s.usda") {
  auto s = brevant_usd_scene::open_usd_scene_stage(f.write(name, "#usda 1.0\n" + body));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().text());
  return s ? std::move(*s) : brevant_usd_scene::UsdSceneStage{};
}

}  // namespace usd_scene_test
