#pragma once
// Reading a URDF document into its records.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "urdf2kvx/records.h"

namespace mjcf_parser {
struct RecordDesc;
}

namespace urdf {

// A reading failure: the text the user sees, and where the element at fault
// starts (zero when the failure is not tied to one).
struct ReadFailure {
  std::string text;
  SourcePos at;
  std::string element{};  // "<visual> of link `a`": the element at fault, when known
};

// Reads a whole document held in memory (already known to be UTF-8) into a
// `Robot`, whatever its root element is called. Texts: "Custom: <message>"
// for a record's own failures, "Expected ... but got ..." for an element out
// of place, "Reader: <line>:<column> <message>" for XML that is not well
// formed.
std::expected<Robot, ReadFailure> read_robot_xml(std::string_view xml);

// The bytes of a document: "URDF buffer is not valid UTF-8", or as above.
std::expected<Robot, ReadFailure> read_urdf(std::string_view bytes);

// The table of the root record.
const mjcf_parser::RecordDesc& robot_desc();

}  // namespace urdf
