#pragma once
// Files served from the fuzz input. The input is split at NUL bytes: the
// first part is the root file, the following parts are "a.<ext>", "b.<ext>",
// ... so that documents including each other are fuzzed too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common-compiler/file_reader.h"

namespace fuzz {

class MemoryFiles final : public common_compiler::AssetReader {
 public:
  MemoryFiles(const std::uint8_t* data, std::size_t size, const std::string& root,
              const std::string& extension) {
    std::string name = root;
    std::size_t start = 0;
    char next = 'a';
    for (std::size_t i = 0; i <= size; ++i) {
      if (i < size && data[i] != 0) continue;
      files[name].assign(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
      if (next > 'z') break;
      name = std::string(1, next++) + "." + extension;
    }
  }

  std::map<std::string, std::string> files;

  std::expected<common_compiler::Bytes, kavel_utils::PathError> read(
      const std::filesystem::path& path) override {
    const auto it = files.find(path.lexically_normal().string());
    if (it == files.end())
      return std::unexpected(kavel_utils::PathError{path, "read_to_buf failed", "No such file"});
    return it->second;
  }
  bool exists(const std::filesystem::path& path) override {
    return files.contains(path.lexically_normal().string());
  }
};

}  // namespace fuzz
