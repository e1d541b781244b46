#pragma once
// Scene sources: the kind of a scene document, chosen from a file's
// extension, and the document handed to the loader with the reader through
// which every further file is read.
//
// Design: loading is synchronous (every read completes at once), so the
// loader is a plain function; one load per thread at a time, a nested load
// on the same thread being a broken invariant (fatal). The error of the whole
// road is common_compiler::LoadError.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "common-compiler/file_reader.h"
#include "common-compiler/load_error.h"

namespace kavelune {

using common_compiler::LoadError;

enum class SceneKind : std::uint8_t { Mjcf = 0, Urdf = 1, Usd = 2, Kvx = 3, Kvxb = 4 };

// The kind an extension selects, compared exactly: "xml" Mjcf; "urdf",
// "URDF" Urdf; "usd", "usda", "usdc" Usd; "json" Kvx; "kvxb" Kvxb. None for
// any other extension, a missing one or a dot-file name (".xml").
std::optional<SceneKind> scene_kind_of(const std::filesystem::path& path);

// "USD", "KVX", "KVXB"; empty for the XML kinds, which have no label.
std::string_view scene_kind_label(SceneKind kind);

// A path whose extension named no kind: the loader fails at once with it.
struct UnrecognisedFormat {
  std::filesystem::path path;
};

struct SceneSource {
  std::optional<std::filesystem::path> path;
  std::variant<SceneKind, UnrecognisedFormat> format;
  std::string_view data;  // the caller keeps it alive until the load returns; unused for Usd
  common_compiler::AssetReader* reader = nullptr;  // every further file; never null
};

// The path, or InvalidPath with an empty path and the reason "loading <label>
// from a buffer requires a source path".
std::expected<std::filesystem::path, LoadError> require_source_path(
    const std::optional<std::filesystem::path>& path, std::string_view label);

// As require_source_path; then the entry must be a regular file (links
// followed): InvalidPath "failed to access filesystem-backed <label> source:
// <os text>" when it cannot be inspected, "filesystem-backed <label> source
// is not a file" otherwise. The path comes back as given.
std::expected<std::filesystem::path, LoadError> resolve_filesystem_source(
    const std::optional<std::filesystem::path>& path, std::string_view label);

}  // namespace kavelune
