#pragma once
// Files served from the fuzz input. The input is split at a separator: the
// first part is the root file, the following parts are "a.<ext>", "b.<ext>",
// ... so that documents including each other are fuzzed too. Text formats
// split at NUL bytes; binary ones (crates are full of NUL bytes) at a marker
// no such file holds by chance.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common-compiler/file_reader.h"

namespace fuzz {

inline constexpr std::string_view kTextSeparator{"\0", 1};
inline constexpr std::string_view kBinarySeparator{"\n#kavelune-fuzz-next-file#\n"};

class MemoryFiles final : public common_compiler::AssetReader {
 public:
  MemoryFiles(const std::uint8_t* data, std::size_t size, const std::string& root,
              const std::string& extension, std::string_view separator = kTextSeparator) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string name = root;
    std::size_t start = 0;
    char next = 'a';
    for (;;) {
      const std::size_t at = input.find(separator, start);
      const std::size_t end = at == std::string_view::npos ? size : at;
      files[name].assign(input.substr(start, end - start));
      if (at == std::string_view::npos || next > 'z') break;
      start = at + separator.size();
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
