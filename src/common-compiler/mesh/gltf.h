#pragma once
// glTF 2.0 pieces shared by the glTF route and its tests: the rewrite of
// EXT_meshopt_compression assets into plain GLB documents, the GLB
// container, strict base64 and the JSON nesting check.
//
// The glTF reader cannot decode meshopt-compressed buffer views, so such an
// asset is rewritten in memory before it is parsed: every view is decoded
// (or copied) into one binary buffer, views keep their order so every index
// into them stays valid, and the extension is no longer declared. Sizes from
// the file are checked before any decode buffer is made: the decoders'
// element-size rules are enforced up front (they abort otherwise), and a
// view that claims to decode to far more than its compressed bytes could
// hold is refused instead of allocated.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common-compiler/mesh/import.h"

namespace common_compiler {

// JSON documents nested deeper than this are refused before any parser that
// recurses sees them.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether the JSON text's arrays and objects nest at most `limit` deep
// (strings and their escapes are skipped; the text need not be valid JSON).
bool json_depth_within(std::string_view text, std::size_t limit);

// RFC 4648 base64 with "+" and "/", canonical "=" padding, nothing else.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text);

// The GLB container around a JSON text (blank-padded) and binary data
// (zero-padded); the binary chunk is written even when empty.
std::vector<std::uint8_t> write_glb(std::string_view json, std::span<const std::uint8_t> bin);

struct GlbParts {
  std::string_view json;
  std::optional<std::span<const std::uint8_t>> bin;
};
// Splits a GLB container, every length checked against the bytes.
std::expected<GlbParts, std::string> split_glb(std::span<const std::uint8_t> bytes);

// The byte range [offset, offset + length) of buffer `index`.
std::expected<std::span<const std::uint8_t>, std::string> slice_buffer_range(
    const std::vector<std::vector<std::uint8_t>>& buffers, std::uint64_t index,
    std::uint64_t offset, std::uint64_t length);

// None when the asset does not use EXT_meshopt_compression; otherwise the
// bytes of an equivalent plain GLB.
std::expected<std::optional<std::vector<std::uint8_t>>, LoadError> transcode_meshopt_gltf(
    std::span<const std::uint8_t> bytes, const std::string& path_text);

}  // namespace common_compiler
