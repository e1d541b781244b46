#pragma once
// The scene's mesh assets loaded for the model compile: every mesh file the
// scene names is read whole first, then each distinct file is imported once
// (however many assets name it, however their paths are spelt) into its
// meshes with the materials and textures the file carries; inline buffers
// become one mesh each. The result is what the compile's conversion takes.
//
// Paths are joined to the base directory (an absolute path stays) and
// normalised lexically, so meshes/x.stl and meshes/../meshes/x.stl are one
// file. Every failure is a LoadError the compile shows after "Asset loading
// failed: ": an unreadable file (IoError "read_to_buf failed: <path>: <os
// text>"), a file missing from a handed-over cache (InvalidPath "failed to
// load file"), or the importer's own error naming the file.

#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "brevant-scene-descriptor/assets.h"
#include "common-compiler/file_reader.h"
#include "common-compiler/load_error.h"
#include "kavelune-hl/kvx2model/convert.h"

namespace kavelune {

using MeshTable = std::map<std::string, brevant_scene_descriptor::MeshAsset>;

// Whole file contents by resolved path. Importing takes a file's bytes out.
using FileCache = std::map<std::filesystem::path, common_compiler::Bytes>;

std::filesystem::path resolve_asset_path(const std::filesystem::path& base,
                                         const std::filesystem::path& path);

// Reads the file of every Path source into a cache; buffers are skipped.
std::expected<FileCache, common_compiler::LoadError> read_mesh_files(
    const std::filesystem::path& base, const MeshTable& meshes,
    common_compiler::AssetReader& reader);

// Every mesh asset in table order with the key of its source, and the meshes
// of each distinct source (files imported from `cache`, which they leave).
// Materials, textures and height fields are left to the caller.
std::expected<kavelune_hl::kvx2model::LoadedAssets, common_compiler::LoadError> convert_mesh_assets(
    const std::filesystem::path& base, const MeshTable& meshes, FileCache& cache);

// read_mesh_files, then convert_mesh_assets.
std::expected<kavelune_hl::kvx2model::LoadedAssets, common_compiler::LoadError> load_mesh_assets(
    const std::filesystem::path& base, const MeshTable& meshes,
    common_compiler::AssetReader& reader);

}  // namespace kavelune
