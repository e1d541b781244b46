#pragma once
// Height-field assets of a scene turned into the core's HField: heights on a
// regular grid normalised to [0, height_scale], the cell sizes and the local
// box the collision shapes use.
//
// Samples come inline (Buffer) or from a file: the binary height-field
// format (little-endian u32 nrow, u32 ncol, then nrow * ncol f32 row by row)
// or a PNG image (its red channel; the top image row is the +Y side). Files
// are read first (read_hfield_files), each once however many assets name it,
// then converted; the desktop app hands over bytes it has read itself.
//
// Every grid has at least 2 rows and 2 columns and exactly nrow * ncol
// samples; anything else is a load error, never a short read later.

#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "brevant-scene-descriptor/mesh.h"
#include "common-compiler/file_reader.h"
#include "common-compiler/load_error.h"
#include "kavelune-core/model/hfield.h"

namespace kavelune {

using common_compiler::LoadError;
using kavelune_core::model::HField;
using HFieldTable = std::map<std::string, brevant_scene_descriptor::HFieldSource>;

// Whole file contents keyed by resolved path (base joined with the asset's
// path, lexically normalised; an absolute path ignores the base).
using HFieldFileBuffers = std::map<std::filesystem::path, common_compiler::Bytes>;

std::filesystem::path resolve_hfield_path(const std::filesystem::path& base,
                                          const std::filesystem::path& path);

// Reads the file of every Path source. A failure is IoError
// "read_to_buf failed: <resolved path>: <os text>".
std::expected<HFieldFileBuffers, LoadError> read_hfield_files(const std::filesystem::path& base,
                                                              const HFieldTable& table,
                                                              common_compiler::AssetReader& reader);

// Converts every asset, in table order; the first failure (a Compile error)
// ends it: "Unsupported file suffix", "non-positive hfield dimensions in file
// : <path>", "unexpected file size in file: <path>", "creating dynamic image
// failed", "failed to load buf: <path>" (no bytes were handed over), and for
// grids that cannot be sampled "hfield `<name>` ...". Buffers are only read,
// so assets naming the same file share its bytes.
std::expected<std::map<std::string, HField>, LoadError> compile_hfields(
    const std::filesystem::path& base, const HFieldTable& table, const HFieldFileBuffers& buffers);

// read_hfield_files through the local file system, then compile_hfields.
std::expected<std::map<std::string, HField>, LoadError> preload_hfield_files(
    const std::filesystem::path& base, const HFieldTable& table);

}  // namespace kavelune
