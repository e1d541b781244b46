#pragma once
// Scene paths as texts: "/" (the pseudo-root), "/A/B" (prims), "/A{set=v}B"
// (a prim inside a variant), "/A.attr" and "/A.rel" (properties).
// Every helper works on a path that `is_valid_path` accepted.

#include <optional>
#include <string>
#include <string_view>

namespace usd_reader {

bool is_identifier(std::string_view name);
// Accepts an absolute prim or property path (variant selections allowed).
bool is_valid_path(std::string_view path);
bool is_property_path(std::string_view path);
// The prim part of a path ("/A/B.x" -> "/A/B").
std::string prim_part(std::string_view path);
// The parent prim path; none for "/". Variant selections are dropped with
// their prim's segment ("/A{s=v}B" -> "/A{s=v}").
std::optional<std::string> parent_path(std::string_view path);
std::string child_path(std::string_view parent, std::string_view name);
std::string property_path(std::string_view prim, std::string_view name);
// The last name of a prim path ("/A/B" -> "B").
std::string_view prim_name(std::string_view path);
// The path without variant selections ("/A{s=v}B" -> "/A/B").
std::string strip_variants(std::string_view path);
// Replaces the prefix `from` of `path` by `to`; none when `path` is not
// inside `from` (prefix on whole segments).
std::optional<std::string> replace_prefix(std::string_view path, std::string_view from,
                                          std::string_view to);
// Resolves a relative path ("../x", "./y", "x") against an anchor prim path.
std::optional<std::string> make_absolute(std::string_view path, std::string_view anchor);
// Number of prim segments ("/" is 0).
int path_depth(std::string_view path);

}  // namespace usd_reader
