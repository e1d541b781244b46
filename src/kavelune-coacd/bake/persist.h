#pragma once
// Writing the convex parts of one source mesh file into one merged file:
// Wavefront OBJ text by default, ASCII STL for an explicit ".stl" output.
// The whole text is rendered in memory and written with one call; on any
// error no file is written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kavelune-coacd/native/backend.h"

namespace kavelune_coacd {

enum class BakeFormat : std::uint8_t { Obj, Stl };

struct BakeOutput {
  enum class Kind : std::uint8_t { DefaultFolder, OutputDirectory, OutputFile };
  Kind kind = Kind::DefaultFolder;
  std::filesystem::path path;           // OutputDirectory, OutputFile
  BakeFormat format = BakeFormat::Obj;  // OutputFile
};

struct PersistError {
  enum class Kind : std::uint8_t { NoUsableStem, Io };
  Kind kind = Kind::NoUsableStem;
  std::string rel;             // NoUsableStem
  std::filesystem::path path;  // Io
  std::string system_error;    // Io
  std::string message() const;
};

// One mesh of the source file and its parts.
using MeshParts = std::pair<std::string, std::vector<ConvexPart>>;

// The name to report (one entry), or the error.
std::expected<std::vector<std::string>, PersistError> persist_convex_parts(
    const BakeOutput& output, const std::filesystem::path& source_dir, const std::string& rel,
    const std::vector<MeshParts>& meshes);

// "m_convex", "m_convex_1", ...
std::string part_name(const std::string& mesh, std::size_t k);

// The texts written for the parts (exposed for tests).
std::string render_obj(const std::vector<MeshParts>& meshes);
std::string render_stl(const std::vector<MeshParts>& meshes);

}  // namespace kavelune_coacd
