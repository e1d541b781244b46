#pragma once
// mjcf2kvx: loading MJCF files.
//
// Design: `load_mjcf_document` is the front half of an MJCF load, run
// synchronously on the calling thread: read the file through the asset
// reader, enter it on the include stack, splice its includes with source
// tags, read, default and check the model, leave the stack, and choose the
// asset directories from the merged `compiler` elements. Every failure of
// the MJCF front end reaches the caller as LoadError::Parse with its text;
// a root file that cannot be read is LoadError::IoError. The stack is left
// as it was found, on success and on failure.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common-compiler/file_reader.h"
#include "common-compiler/include_stack.h"
#include "common-compiler/load_error.h"
#include "mjcf-parser/model/root.h"

namespace mjcf2kvx {

struct MjcfDocument {
  mjcf_parser::Mujoco model;
  // The parent of the path as the caller gave it (not normalised).
  std::filesystem::path base_dir;
  // The merged `compiler` element, none without any.
  std::optional<mjcf_parser::Compiler> compiler;
  // meshdir (else assetdir): meshes and height fields; texturedir (else
  // assetdir): textures; assetdir: splats.
  std::optional<std::string> mesh_dir, texture_dir, splat_dir;
};

// `stack` may be null: the load then uses a fresh stack of its own.
std::expected<MjcfDocument, common_compiler::LoadError> load_mjcf_document(
    const std::filesystem::path& path, common_compiler::AssetReader& reader,
    common_compiler::IncludeStack* stack = nullptr);

// The same for a document already in memory; `path`, when given, is where
// it stands (its includes are relative to it, and it enters the stack).
std::expected<MjcfDocument, common_compiler::LoadError> load_mjcf_document_from_bytes(
    std::string_view bytes, const std::optional<std::filesystem::path>& path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack* stack = nullptr);

}  // namespace mjcf2kvx
