#pragma once
// Wavefront OBJ files as named, triangulated models with one index per
// vertex, and their conversion into scene meshes.
//
// The text is parsed by tinyobjloader; we turn its (v, vt, vn) index triples
// into single-index vertices (one vertex per distinct triple, in first-use
// order), check every index against its list before using it, and map the
// reader's failures onto a fixed set of short texts ("face parse error",
// "face vertex index out of bounds", ...). Points and lines are skipped,
// materials are not read.
//
// Models are the reader's shapes (split at "o" and "g" lines). A shape whose
// faces come before any such line is named "unnamed_object"; an object line
// without a name gives an empty name, which `unique_mesh_name` later turns
// into "model_<i>".

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"

namespace common_compiler {

struct ObjModel {
  std::string name;
  std::vector<float> positions;        // three per vertex
  std::vector<float> texcoords;        // two per vertex, or empty
  std::vector<float> normals;          // three per vertex, or empty
  std::vector<std::uint32_t> indices;  // three per triangle, all below the vertex count
};

// The error is one of the reader's fixed texts.
std::expected<std::vector<ObjModel>, std::string> read_obj_models(
    std::span<const std::uint8_t> bytes);

// A name for a mesh that no earlier mesh of the file took (see the OBJ and
// COLLADA importers): a non-empty unused name as it is; an empty one becomes
// "<prefix>_<index>" unless reserved; otherwise "<base>_<n>" for n = index,
// index+1, ... skipping reserved and used names. The result joins `used`.
std::string unique_mesh_name(const std::string& name, std::string_view prefix, std::size_t index,
                             std::set<std::string>& used, const std::set<std::string>& reserved);

// Positions and normals in threes, texture coordinates in twos with v
// flipped to 1 - v, indices in threes; the name is `name`. An index past the
// model's vertices fails with "face vertex index out of bounds", a list that
// does not split into whole records with the grouping's text.
std::expected<brevant_scene_descriptor::MeshData, std::string> obj_model_to_mesh_data(
    ObjModel model, std::string name);

}  // namespace common_compiler
