#pragma once
// A USD layer through the stage: the input is split like memory_files.h (the
// root layer, then "a.<ext>", "b.<ext>", ... for sublayers, references and
// payloads; crates at the binary marker), written to a private folder (the
// stage opens files by path), opened, composed and walked, reading every
// property on the way.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/memory_files.h"
#include "usd-reader/path.h"
#include "usd-reader/stage.h"

namespace fuzz {

inline const std::filesystem::path& usd_folder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("kavelune-fuzz-usd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

inline int open_stage(const std::uint8_t* data, std::size_t size, const std::string& extension) {
  const std::string root = "root." + extension;
  MemoryFiles files(data, size, root, extension,
                    extension == "usdc" ? kBinarySeparator : kTextSeparator);
  const auto& folder = usd_folder();
  for (char c = 'a'; c <= 'z'; ++c)
    std::filesystem::remove(folder / (std::string(1, c) + "." + extension));
  for (const auto& [name, bytes] : files.files) {
    std::ofstream(folder / name, std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
  }
  auto stage = usd_reader::Stage::open((folder / root).string());
  if (!stage) return 0;
  const auto& s = **stage;
  (void)s.default_prim();
  for (const std::string& prim : s.traverse()) {
    (void)s.type_name(prim);
    (void)s.is_active(prim);
    (void)s.api_schemas(prim);
    for (const std::string& name : s.property_names(prim)) {
      const std::string property = usd_reader::property_path(prim, name);
      (void)s.attribute_default(property);
      (void)s.attribute_type_name(property);
      (void)s.targets(property);
    }
  }
  return 0;
}

}  // namespace fuzz
