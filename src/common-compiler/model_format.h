#pragma once
// File-name rules of the scene loaders: the last component's stem and
// extension, and the model-file format an extension selects.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace common_compiler {

// The file name split at its last dot, by the usual rule: trailing
// separators and "." components carry no name ("a/b/" is named "b"); "",
// "/" and a path ending in ".." have no name; a name whose only dot is its
// first character (".kvx") has no extension and is its own stem. Matching is
// byte for byte (case-sensitive).
std::optional<std::string_view> file_name_of(std::string_view path);
std::optional<std::string_view> file_stem(std::string_view path);
std::optional<std::string_view> file_extension(std::string_view path);
// The same rule applied to a bare name (no separators).
std::optional<std::string_view> name_stem(std::string_view name);
std::optional<std::string_view> name_extension(std::string_view name);

enum class ModelFormat : std::uint8_t { Mjcf, Urdf, Usd, KvxJson, KvxMsgpack };

// By the extension, exactly: "xml" MJCF; "urdf" or "URDF" URDF; "usd",
// "usda", "usdc" USD; "json" kvx JSON; "kvxb" kvx MessagePack. Anything else
// (no extension, another case) is none.
std::optional<ModelFormat> model_format(const std::filesystem::path& path);

}  // namespace common_compiler
