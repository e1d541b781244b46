#pragma once
// Errors of the MJCF front end, element paths and the ignored-field list.
//
// A path locates a value in a document, root first: child keys ("worldbody"),
// attribute keys ("@size"), list positions and choice variants. Its short text
// names the innermost element and attribute ("geom@size").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mjcf_parser {

struct MjcfPathSegment {
  enum class Kind : std::uint8_t { Index, MapKey, Variant, Unnamed };
  Kind kind = Kind::Unnamed;
  std::uint64_t index = 0;
  std::string text;

  static MjcfPathSegment at(std::uint64_t i) { return {Kind::Index, i, {}}; }
  static MjcfPathSegment key(std::string k) { return {Kind::MapKey, 0, std::move(k)}; }
  static MjcfPathSegment variant(std::string v) { return {Kind::Variant, 0, std::move(v)}; }
  static MjcfPathSegment unnamed() { return {}; }
  std::string to_string() const;
};

using MjcfPath = std::vector<MjcfPathSegment>;

// "." for an empty path; else the innermost element with its attribute.
std::string format_mjcf_element_path(const MjcfPath& path);

struct IgnoredMjcfField {
  std::string path_text;
  std::optional<std::string> location;  // the source tag current when it was skipped
  bool operator==(const IgnoredMjcfField&) const = default;
};

// Drops "x@a" when the element "x" is itself listed; keeps the order.
std::vector<IgnoredMjcfField> prune_ignored_mjcf_fields(std::vector<IgnoredMjcfField> fields);
// The text of the ignored-field warning (after its header line).
std::string format_ignored_mjcf_fields(const std::vector<IgnoredMjcfField>& fields);

// `s` without leading and trailing Unicode White_Space characters.
std::string_view trim_unicode_space(std::string_view s);
// Splits `s` at runs of Unicode White_Space characters; no empty tokens.
std::vector<std::string_view> split_unicode_space(std::string_view s);

struct MjcfError {
  enum class Kind : std::uint8_t {
    Io,
    DeserializeXml,
    ParseArray,
    ParseFromStr,
    MissingAttribute,
    InvalidParentTag,
    MissingParentTag,
    MultipleOrientation,
    Validation,
    InvalidAttributeValue,
    Read,
    InvalidPath,
    IncludeCycle,
    Other,
  };
  Kind kind = Kind::Other;
  // Io: desc, path, os error. InvalidParentTag: parent, element.
  // InvalidAttributeValue: value, element, attribute. InvalidPath: path,
  // reason. The message kinds use `a` alone.
  std::string a{}, b{}, c{};

  static MjcfError read(std::string message) { return {Kind::Read, std::move(message), {}, {}}; }
  static MjcfError validation(std::string m) { return {Kind::Validation, std::move(m), {}, {}}; }
  std::string to_string() const;
};

}  // namespace mjcf_parser
