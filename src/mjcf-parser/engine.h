#pragma once
// The one XML element reader: every record is read by `read_record` from its
// descriptor, a table of keys. Keys follow one convention: an attribute `x` is
// "@x", a child element `y` is "y", the source tag is "@__info", "$value" is
// the ordered list of children that no other key takes (a choice list), and
// text content with no "$value" field is "$text".
//
// Rules, the same for every record:
//  * attributes in document order, then children in document order;
//  * a list key gathers every child of its tag at the first occurrence (the
//    order of warnings and of source-tag updates follows from this);
//  * a single key seen twice: "duplicate field `k`"; a required key never
//    seen: "missing field `k`"; absent fields keep the record's default;
//  * an undeclared key is skipped and listed with the current source tag;
//    skipped elements are walked first (their own entries listed before
//    them) and their `__info` moves the current tag, as does the `__info` of
//    a record that declares it; no other `__info` does;
//  * an optional child carrying (or inside an element carrying) xsi:nil set
//    to true is absent and skipped with its content;
//  * elements nest at most kMaxDepth deep, so that no document exhausts the
//    stack while it is read or destroyed;
//  * the first failure ends the read and carries the path where it happened.
//
// Reading allocates for the record's own contents and, on failure or for an
// ignored entry, for the copied path; path segments are views otherwise.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "mjcf-parser/error.h"

namespace mjcf_parser {

class MjcfPathContext;
struct RecordDesc;

enum class CodecKind : std::uint8_t { Scalar, Record, Optional, List, Choice, Newtype };

// How one member type is read. Every member type has exactly one codec.
struct Codec {
  CodecKind kind;
  std::string_view expected;  // the reader's description in "invalid type" texts
  // Scalar: reads the decoded text into the member.
  void (*parse)(MjcfPathContext&, std::string_view text, void* out) = nullptr;
  // Record: the record's table.
  const RecordDesc& (*record)() = nullptr;
  // Optional, List, Newtype: the contained value's codec.
  const Codec* inner = nullptr;
  // Optional: engages and returns the value; List: appends and returns the
  // new element; Newtype: returns the wrapped value.
  void* (*emplace)(void*) = nullptr;
  // Choice: reads one child (element or text) as the variant its tag names.
  void (*choose)(MjcfPathContext&, pugi::xml_node, void* out) = nullptr;
  // Enumerations (and lists of them): the literals; choices: the tags.
  std::span<const std::string_view> names{};
  // Choice: the record of alternative i.
  const RecordDesc& (*alternative)(std::size_t) = nullptr;
};

struct FieldDesc {
  std::string_view key;
  const Codec* codec;
  void* (*at)(void* record);
  bool required;
  std::uint8_t slot;  // duplicate detection: rows naming one member share it
};

struct RecordDesc {
  std::string_view name;      // printed name, e.g. "Geom"
  std::string_view expected;  // "struct Geom"
  std::span<const FieldDesc> fields;
  int value_field = -1;  // "$value"
  int info_field = -1;   // "@__info"
  int where_field = -1;  // "$where": receives the element's SourcePos
};

// Where an element starts in its document (its "<"), counted from 1; line
// ends of every kind count once. Zero when unknown.
struct SourcePos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const SourcePos&) const = default;
};

// How the engine reads other XML dialects. The defaults are the MJCF rules;
// another format sets what differs for it and reads through
// `read_xml_element` with a document it parsed and checked itself.
struct XmlReadPolicy {
  // A list stops gathering at a text among the siblings; a later element of
  // its name is then a "duplicate field".
  bool lists_stop_at_text = false;
  // Undeclared keys are dropped without being walked or listed.
  bool skip_silently = false;
  // An element read as a value has its text trimmed of XML blanks, and a
  // child element inside it fails "Expected end of element but got start of
  // element x [attributes ...]" instead of "invalid type: map".
  bool event_text_values = false;
  // The document text, for the positions of `$where` fields and failures.
  std::string_view source{};
};

// The state shared by the readers of one document.
class MjcfPathContext {
 public:
  static constexpr int kMaxDepth = 1000;

  struct Seg {
    enum class Kind : std::uint8_t { Key, Attr, Index, Variant };
    Kind kind;
    std::string_view text;  // Attr: the attribute name without "@"
    std::uint64_t index;
  };

  // Reads `node` into `out` by its table.
  void read_record(const RecordDesc& desc, pugi::xml_node node, void* out);
  // Reads a value given as attribute text or as an element.
  void read_text_value(const Codec& c, std::string_view raw, void* out);
  void read_element_value(const Codec& c, pugi::xml_node node, void* out);

  // Fails the read with `message` at the current path.
  [[noreturn]] void fail(std::string message);
  [[noreturn]] void fail_invalid_type_text(std::string_view raw, std::string_view expected);
  // Decodes entity and character references; refuses unknown ones.
  std::string_view decode(std::string_view raw, std::string& scratch);

  struct Guard {
    MjcfPathContext& c;
    ~Guard() { c.path_.pop_back(); }
  };
  [[nodiscard]] Guard push(Seg s) {
    path_.push_back(s);
    return Guard{*this};
  }
  [[nodiscard]] Guard push_key(std::string_view k) { return push({Seg::Kind::Key, k, 0}); }
  [[nodiscard]] Guard push_index(std::uint64_t i) { return push({Seg::Kind::Index, {}, i}); }
  [[nodiscard]] Guard push_variant(std::string_view v) { return push({Seg::Kind::Variant, v, 0}); }

  MjcfPath owned_path() const;
  // Fails with `message` shown as is (a dialect's event texts) rather than
  // as a record reader's own message.
  [[noreturn]] void fail_bare(std::string message);
  // The position of `node` in `policy.source`; zero when unknown.
  SourcePos position(pugi::xml_node node);
  // The source tag (`__info`) of `node`, else of the nearest element around
  // it that has one; none without any.
  std::optional<std::string> source_tag_of(pugi::xml_node node);

  XmlReadPolicy policy;
  std::optional<std::string> current_info;
  std::vector<IgnoredMjcfField> ignored;

 private:
  void enter(pugi::xml_node node);
  void skip_element(pugi::xml_node node);
  void record_ignored(Seg last);
  pugi::xml_node read_list(const FieldDesc& f, pugi::xml_node first, void* out);
  void read_value_list(const RecordDesc& desc, const FieldDesc& f, pugi::xml_node first, void* out);

  std::vector<Seg> path_;
  int depth_ = 0;
  std::string scratch_;
  pugi::xml_node current_;                // the innermost element being read
  std::vector<std::size_t> line_starts_;  // of policy.source, built on first use
};

// Thrown inside a read; carries the path of the failure it reports.
struct MjcfReadFailure {
  std::string message;
  MjcfPath path;
  bool bare = false;    // from fail_bare
  SourcePos at{};       // the innermost element read when it failed, when known
  std::string element;  // that element's name
  pugi::xml_node node;  // that element, valid while its document lives
};

// "start of element x [attributes a=\"1\"]": an element as a dialect's
// event texts show it, attribute values decoded.
std::string element_event_text(MjcfPathContext& ctx, pugi::xml_node node);

// Reads `root`, an element of a document parsed elsewhere, into `out` by
// `desc` under `policy`.
std::expected<void, MjcfReadFailure> read_xml_element(const RecordDesc& desc, pugi::xml_node root,
                                                      void* out, const XmlReadPolicy& policy);

// "invalid type: string \"x\", expected f32" and its kin.
std::string invalid_type_string(std::string_view text, std::string_view expected);
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names);

}  // namespace mjcf_parser
