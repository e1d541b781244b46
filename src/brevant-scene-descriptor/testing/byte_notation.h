#pragma once
// A small notation for MessagePack fixtures, so that a test shows the exact
// markers it feeds a reader. Tokens are separated by blanks:
//   nil true false          the three constants
//   5  -1                   an integer in its smallest encoding
//   u8:255 u16:255 ... u64:N, i8:-1 ... i64:N   an integer in that encoding
//   f32:1.5 f64:0.1         floats
//   "name"  str:name        a string in its smallest encoding ("\"", "\\",
//                           "\xff" escapes inside quotes)
//   bin:ff80                a byte string (hex bytes; bin: alone is empty)
//   map:2 arr:3             map and array headers in their smallest encoding
//   m16:N m32:N a16:N a32:N headers in that encoding
//   raw:c1                  bytes verbatim (hex)
// A malformed token throws std::invalid_argument naming it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace brevant_scene_descriptor::testing {

std::vector<std::uint8_t> msgpack_bytes(std::string_view notation);

}  // namespace brevant_scene_descriptor::testing
