#pragma once
// mjcf2kvx compile: a checked MJCF model (`mjcf_parser::Mujoco`) becomes one
// scene-descriptor `World`.
//
// Design: the compile is a sequence of plain calls, one per section of the
// document (assets, body tree, tendons, actuators, visual, equalities,
// contact, sensors, keyframes), each returning its part of the World or the
// first error as a message; `compile_mujoco` assembles the parts and runs the
// world checks. The body tree is a recursive walk over the nine child kinds
// of a body; each child becomes a small `Hierarchy` fragment that the owner
// appends (a body into its link, a frame after moving it by its pose), so a
// document compiles in one pass, in document order, first error wins.
// Orientation and force-model conversions are 32-bit, as the scene format
// stores them. Every failure of the compile is LoadError::Compile.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brevant-scene-descriptor/world.h"
#include "common-compiler/file_reader.h"
#include "common-compiler/include_stack.h"
#include "common-compiler/load_error.h"
#include "mjcf-parser/model/root.h"
#include "mjcf2kvx/async_load.h"

namespace mjcf2kvx {

// What the compile reads of the merged `compiler` element.
struct MjcfCompileSettings {
  mjcf_parser::Angle angle = mjcf_parser::Angle::Degree;
  bool auto_limits = true;
  bool fitaabb = false;
  bool compress = false;
  mjcf_parser::EulerSeq euler_seq = mjcf_parser::EulerSeq::XYZ;
};

MjcfCompileSettings settings_from_compiler(const std::optional<mjcf_parser::Compiler>& compiler);

// Steps 9-10 of an MJCF load: the document's model into a validated World.
// `source_path` becomes the World's source path; asset files and the files
// of `model` assets are looked for through `reader`. The model files load
// on `stack` (a fresh one when null), with the document on it.
std::expected<brevant_scene_descriptor::World, common_compiler::LoadError> compile_mujoco(
    MjcfDocument document, const std::optional<std::filesystem::path>& source_path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack* stack = nullptr);

// The whole MJCF load of a file: document, then compile. `stack` as in
// load_mjcf_document.
std::expected<brevant_scene_descriptor::World, common_compiler::LoadError> load_mjcf_file(
    const std::filesystem::path& path, common_compiler::AssetReader& reader,
    common_compiler::IncludeStack* stack = nullptr);

// The same for a document already in memory; `path` (when given) names it
// for includes, relative assets and messages.
std::expected<brevant_scene_descriptor::World, common_compiler::LoadError> load_mjcf_bytes(
    std::string_view bytes, const std::optional<std::filesystem::path>& path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack* stack = nullptr);

}  // namespace mjcf2kvx
