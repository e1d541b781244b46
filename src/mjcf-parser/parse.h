#pragma once
// The parse driver: spliced MJCF text in, checked `Mujoco` out. Order: read
// the document (unknown keys skipped and warned about once, under target
// "mjcf_parser"), build the default-class table from the top-level `default`
// elements, apply it, check the model. The table lives only for the call.

#include <expected>
#include <string_view>

#include "mjcf-parser/error.h"
#include "mjcf-parser/model/root.h"

namespace mjcf_parser {

// The returned model's `default_` list is empty: its classes are applied.
std::expected<Mujoco, MjcfError> parse_mjcf(std::string_view text);

}  // namespace mjcf_parser
