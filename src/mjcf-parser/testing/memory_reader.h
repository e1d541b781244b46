#pragma once
// Files served from memory, for loads in tests.

#include <map>
#include <string>

#include "common-compiler/file_reader.h"

namespace mjcf_parser::testing {

class MemoryReader final : public common_compiler::AssetReader {
 public:
  std::map<std::string, std::string> files;

  std::expected<common_compiler::Bytes, kavel_utils::PathError> read(
      const std::filesystem::path& p) override {
    auto it = files.find(p.string());
    if (it == files.end()) {
      return std::unexpected(kavel_utils::PathError{p, "read_to_buf failed", "No such file"});
    }
    return it->second;
  }
  bool exists(const std::filesystem::path& p) override { return files.contains(p.string()); }
};

}  // namespace mjcf_parser::testing
