#pragma once
// Components the compile adds to every model from the scene itself: the
// scene's visual settings, and the file the scene was read from (only for a
// scene read from a file).

#include <filesystem>
#include <string_view>

#include "brevant-scene-descriptor/world.h"

namespace kavelune {

struct Visuals {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::visual::Visuals";
  brevant_scene_descriptor::Visual visual;
};

struct FileInfo {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::FileInfo";
  std::filesystem::path path;
};

}  // namespace kavelune
