#pragma once
// The include walk of kvx scene files: every included file is read, decoded
// by its extension, resolved against its own directory and handed to the
// caller's merge step, then its own includes follow, depth first.
//
// Order for root includes [A, B] where A includes [A1]: A, A1, B. Each file
// is on the IncludeStack from before it is read until it and everything it
// includes are done, so siblings never see each other (a diamond loads its
// shared file twice) and a file reappearing below itself is refused. The
// first failure ends the walk: later includes are never read.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common-compiler/file_reader.h"
#include "common-compiler/include_stack.h"
#include "common-compiler/model_format.h"
#include "kvx-loader/document.h"

namespace kvx_loader {

using brevant_scene_descriptor::Include;

// The include a root file stands for: its path, no name, identity
// placement, every switch on.
Include root_include(const std::filesystem::path& path);

// Makes the document's relative paths absolute against `directory` (itself
// made absolute against the working directory; an empty directory, the
// directory of a bare file name, is "."): every file-backed asset and every
// include path, joined and lexically normalised. An absolute path stays, only
// normalised. Failure: IoError "Failed to absolute: <dir>: <os text>".
std::expected<void, LoadError> resolve_kvx_paths(KvxX& document,
                                                 const std::filesystem::path& directory);

// The refusal of a model format whose front end is not built yet:
// URDF (and MJCF for callers without the MJCF compile): Parse "MJCF scenes are not supported yet"
// (": `<path>`" added when there is one); USD: Compile "failed to compile USD `<path>`: USD scenes
// are not supported yet" (Parse "USD scenes are not supported yet" without a path).
// A USD file (already checked to be a regular file) converted into its
// World: Compile "failed to compile USD `<path>`: <converter text>" on
// failure; the stage's composition diagnostics are logged.
std::expected<World, LoadError> convert_usd_file(const std::filesystem::path& path);

LoadError not_supported_yet(common_compiler::ModelFormat format,
                            const std::optional<std::filesystem::path>& path);

// One model file read through `reader` and decoded by its extension into a
// KvxX (only kvx documents bring includes; a URDF robot or an MJCF model is
// its world alone). Errors: IoError from the reader; InvalidExtension for a
// name outside the format table; the document's, the URDF import's or the
// MJCF compile's own errors; convert_usd_file's for USD. A USD
// path is first checked on the file system (InvalidPath "failed to access
// filesystem-backed USD source: <os text>" / "filesystem-backed USD source
// is not a file").
// An MJCF file's includes and model files enter `stack` (when given), on
// which the walk has put this file already.
std::expected<KvxX, LoadError> load_model_file(const std::filesystem::path& path,
                                               common_compiler::AssetReader& reader,
                                               common_compiler::IncludeStack* stack = nullptr);

// The caller's merge of one included world into the target: given the
// including file's effective include (`parent`), the include record (path
// resolved) and the loaded world (paths resolved), it places and merges the
// world and returns the included file's effective include, the parent of its
// own includes.
using MergeStep = std::function<std::expected<Include, LoadError>(
    const Include& parent, const Include& include, World&& loaded, World& target)>;

// Loads `includes` (already resolved) one after another into `target`:
// push, read, decode, resolve against the included file's directory, merge,
// then the included document's own includes; depth first on an explicit stack
// (no recursion per level). A refused push is CycleInclude (its text is the
// chain). Any other failure in an included file keeps its kind and text and
// gains the include chain, the stack's files from the root to the failing one.
std::expected<void, LoadError> load_kvx_includes(
    const Include& parent, std::vector<Include> includes, common_compiler::AssetReader& reader,
    World& target, common_compiler::IncludeStack& stack, const MergeStep& merge);

// A root document read from `path` with all its includes merged: a fresh
// include stack with `path` on it, the document resolved against the file's
// directory, then the walk above with the root include as parent. Returns the
// merged world (not validated, no source path set).
std::expected<World, LoadError> walk_kvx_document(KvxX document, const std::filesystem::path& path,
                                                  common_compiler::AssetReader& reader,
                                                  const MergeStep& merge);

}  // namespace kvx_loader
