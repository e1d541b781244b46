#pragma once
// STL files (ASCII or binary) as one scene mesh.
//
// The result keeps the file's facets as they are: three fresh vertices per
// facet (shared corners are not welded), triangle k = [3k, 3k+1, 3k+2], and
// per-vertex facet normals only when some facet normal points "outwards
// enough" (component sum above 0.001); otherwise no normals at all.
//
// A binary file's declared facet count is checked against the file size
// before any list is sized, so a lying header cannot make us allocate.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "brevant-scene-descriptor/mesh.h"

namespace common_compiler {

// A binary facet whose normal is not finite takes the normal of its corners,
// or is dropped when they are not finite either; one warning per file, naming
// `path_text` when given, counts them.
//
// The error is the reader's own text (a load error of the Message kind).
std::expected<brevant_scene_descriptor::MeshData, std::string> read_stl_mesh(
    std::span<const std::uint8_t> bytes, std::string_view path_text = {});

}  // namespace common_compiler
