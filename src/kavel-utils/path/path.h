#pragma once
// Lexical path helpers used by the scene loaders and the scene-document merge.
//
// Every operation here works on the text of a path only: nothing touches the
// file system, resolves links or checks existence; `absolute_path` alone reads
// the working directory. Paths are never shortened for display.
//
// Linux paths carry no drive or device prefix, so a path is absolute exactly
// when it starts with "/". Rules of the lexical normalisation:
//  * "." is dropped;
//  * ".." removes the previous name, is kept when nothing (or only "..")
//    precedes it, and never climbs above the root;
//  * repeated and trailing separators carry no component.
// This differs from std::filesystem::lexically_normal ("a/.." is the empty path
// here, not "."), which is why the rules are written out by hand.

#include <expected>
#include <filesystem>
#include <string>

namespace kavel_utils {

// A failed path operation: the path it was given, the operation that failed
// and the platform's reason. Text form: "<context>: <path>: <reason>".
struct PathError {
  std::filesystem::path path;
  std::string context;
  std::string reason;

  std::string to_string() const;
};

// "." dropped, ".." resolved against the preceding name where there is one.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// `path` expressed relative to `base`, both normalised first. When either is
// empty or their first components differ, the normalised path is returned.
// Equal paths give ".".
std::filesystem::path relative_path(const std::filesystem::path& path,
                                    const std::filesystem::path& base);

// The path without its last component ("" for a bare file name). Fatal with
// "Path has no parent: <path>" for the empty path and a lone root.
std::filesystem::path parent_dir(const std::filesystem::path& path);

// Makes `path` absolute against the working directory. On failure `path` is
// left as it was. Context of the error: "Failed to absolute".
std::expected<void, PathError> absolute_path(std::filesystem::path& path);

// `path` relative to `base` where that can be formed, otherwise an absolute
// path. Both relative: a slash-text computation whose result carries "/" and
// which is the empty path when the two name the same place.
std::expected<std::filesystem::path, PathError> relative_or_absolute_path(
    const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace kavel_utils
