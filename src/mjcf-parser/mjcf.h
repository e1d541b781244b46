#pragma once
// mjcf-parser: reads MJCF documents (the MuJoCo XML format) into the `Mujoco`
// record tree.
//
// Design: every element's record is declared once as a key table (tables/),
// which also gives its reflection table for the shared debug and merge
// engines. One engine (engine.h) reads any record from a pugixml element by
// its table: values through one codec per member type (codec.h, scalars.cpp),
// failures with the path of the innermost failing value, undeclared keys
// listed with the source tag (`__info`) current when they were skipped.
//
// The front end around the reader: pre_parse.h splices includes and adds the
// source tags, parse.h drives read, defaults (defaults.h) and checks
// (checks.h), lists.h turns number texts into numbers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mjcf-parser/error.h"
#include "mjcf-parser/model/root.h"

namespace mjcf_parser {

struct MjcfReadResult {
  Mujoco model;
  std::vector<IgnoredMjcfField> ignored;  // pruned
};

struct MjcfReadFailureInfo {
  MjcfPath path;                        // where the failure happened; empty when unknown
  std::optional<std::string> location;  // the source tag current at the failure
  std::string error;                    // the reader's text
  // "<short path>: <error> <location>", the path and location when present.
  std::string message() const;
};

struct RecordDesc;

// Reads the root element of `xml` into `out` by the table `desc` (for other
// XML formats with tables of their own); returns the ignored entries, pruned.
std::expected<std::vector<IgnoredMjcfField>, MjcfReadFailureInfo> read_xml_document(
    const RecordDesc& desc, std::string_view xml, void* out);

// Reads the root element of `xml` as `Mujoco`.
std::expected<MjcfReadResult, MjcfReadFailureInfo> read_mjcf_mujoco(std::string_view xml);

// The same, with a failure as `MjcfError::Read` carrying the message.
std::expected<MjcfReadResult, MjcfError> read_mjcf(std::string_view xml);

// The single-line debug form of the whole model.
std::string debug_text(const Mujoco& model);

}  // namespace mjcf_parser
