#pragma once
// The offline bake: mesh files (OBJ, STL) or a directory of them are read,
// every mesh is decomposed, and one merged file of convex parts is written
// per source file (unless dry_run). Problems with one file or one mesh go
// into the report; only an unusable output setting stops the run.
//
// The directory walk follows links to directories but enters each directory
// once (by device and inode), so a link loop ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"
#include "kavelune-coacd/bake/persist.h"

namespace kavelune_coacd {

struct BakeOptions {
  std::string output = "convex_parts";
  double threshold = 0.1;
  std::int32_t max_convex_hull = 64;
  bool dry_run = false;
};

struct BakeOutputError {
  enum class Kind : std::uint8_t { UnsupportedExtension, DirectoryInputWithFileOutput };
  Kind kind = Kind::UnsupportedExtension;
  std::string output;     // the output text (lossy for a file path)
  std::string extension;  // UnsupportedExtension, lower-cased
  std::string message() const;
};

struct MeshReport {
  std::string name;
  std::uint64_t part_count = 0;
  std::vector<std::string> part_files;
  std::string skipped_reason;
};

struct FileReport {
  std::filesystem::path path;
  std::optional<std::string> fatal_error;
  std::vector<MeshReport> meshes;
};

std::expected<BakeOutput, BakeOutputError> parse_bake_output(const std::string& output);
std::string planned_output_name(const BakeOutput& output, const std::string& rel);
// Appends the .obj and .stl files below `dir` (any letter case).
void collect_mesh_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out);
// The file's one mesh, or "read_to_buf failed: <path>: <error>" / the reader's text.
std::expected<brevant_scene_descriptor::MeshData, std::string> read_stl_file(
    const std::filesystem::path& path);

std::expected<std::vector<FileReport>, BakeOutputError> run_bake(const std::string& input,
                                                                 const BakeOptions& options);

// The same run under the name the Python layer's `decompose` uses.
inline std::expected<std::vector<FileReport>, BakeOutputError> decompose_assets(
    const std::string& input, const BakeOptions& options) {
  return run_bake(input, options);
}

}  // namespace kavelune_coacd
