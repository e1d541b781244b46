#pragma once
// The pre-parse: one MJCF document and every file it includes become one XML
// text, each element carrying a source tag `__info` ("at line: N", then
// " in: <path>" when the document has a path) as its first attribute.
//
// Design: our own event tokenizer (xml_events.h) instead of a DOM parser,
// because the rebuilt tags must carry every attribute's raw text as written,
// the line of each tag's closing `>` and byte offsets of attribute faults
// within the tag. Included documents are spliced by a loop over a heap stack
// of document states, so nesting depth costs no call stack; the include stack
// (shared with the load) refuses cycles and bounds the depth.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common-compiler/file_reader.h"
#include "common-compiler/include_stack.h"
#include "mjcf-parser/error.h"

namespace mjcf_parser {

// Splices `bytes` (the root document, read from `path` when it has one) with
// its includes into one tagged XML text. Every include-stack entry made here
// is removed again when it returns, on success and on failure.
std::expected<std::string, MjcfError> pre_parse_mjcf(
    std::string_view bytes, const std::optional<std::filesystem::path>& path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack& stack);

// The file part of a source tag: the text after the first " in: ", trimmed of
// Unicode white space; none when the tag names no file.
std::optional<std::string> source_of_message(std::string_view tag);

}  // namespace mjcf_parser
