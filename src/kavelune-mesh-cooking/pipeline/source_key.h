#pragma once
// Where a submesh comes from: a file path or an in-memory buffer name, and an
// optional submesh name. Paths compare component by component (a/b equals
// a//b); buffer names and submesh names byte for byte.

#include <filesystem>
#include <optional>
#include <string>

namespace kavelune_mesh_cooking {

struct MeshSourceKey {
  enum class Kind : std::uint8_t { Path, Memory };
  Kind kind = Kind::Path;
  std::filesystem::path path;  // Kind::Path
  std::string memory_name;     // Kind::Memory
  std::optional<std::string> submesh;

  static MeshSourceKey from_path(std::filesystem::path p, std::optional<std::string> submesh = {}) {
    return {Kind::Path, std::move(p), {}, std::move(submesh)};
  }
  static MeshSourceKey from_memory(std::string name, std::optional<std::string> submesh = {}) {
    return {Kind::Memory, {}, std::move(name), std::move(submesh)};
  }

  bool operator==(const MeshSourceKey& o) const;
  // The path (invalid byte sequences replaced by U+FFFD, so a path that is
  // not UTF-8 still has a text), or "memory:" and the buffer name; then "#"
  // and the submesh name when there is one.
  std::string text() const;
};

struct MeshSourceKeyHash {
  std::size_t operator()(const MeshSourceKey& k) const;
};

}  // namespace kavelune_mesh_cooking
