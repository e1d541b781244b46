#pragma once
// Number lists kept as text in the model (mesh data, keyframe states) and the
// accessors that complete or parse them for their users.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "mjcf-parser/error.h"
#include "mjcf-parser/model/root.h"

namespace mjcf_parser {

// Split at Unicode white space; each token a 32-bit real in the syntax of
// numbers.h (".5", "1e-3", "inf", "nan"). The first bad token fails
// "faild to parse vec from:<token> invalid number".
std::expected<std::vector<float>, MjcfError> parse_mjcf_float_list(std::string_view text);
// The same for unsigned 32-bit integers ("+" allowed); failures end
// "invalid digit" or "number too large".
std::expected<std::vector<std::uint32_t>, MjcfError> parse_mjcf_uint_list(std::string_view text);

// A mesh's inline data as numbers; unset when the attribute is absent.
std::expected<std::optional<std::vector<float>>, MjcfError> mesh_vertices(const Mesh& m);
std::expected<std::optional<std::vector<float>>, MjcfError> mesh_texcoords(const Mesh& m);
std::expected<std::optional<std::vector<float>>, MjcfError> mesh_normals(const Mesh& m);
std::expected<std::optional<std::vector<std::uint32_t>>, MjcfError> mesh_faces(const Mesh& m);

// Solver lists completed from their defaults: the given values from the
// front, extra values ignored; unset lists stay unset.
std::optional<std::array<float, 3>> friction_opt(const MjcfOption& o);
std::optional<std::array<float, 5>> solimp_opt(const MjcfOption& o);
std::optional<std::array<float, 2>> solref_opt(const MjcfOption& o);
// (0.02, 1) completed by `solref`; never unset.
std::array<float, 2> solref_or_default(const std::optional<std::vector<float>>& solref);

// A geom's `size` padded with zeros to three values.
std::array<float, 3> mjcf_geom_size3(const Geom& g);

}  // namespace mjcf_parser
