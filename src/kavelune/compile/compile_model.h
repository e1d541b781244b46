#pragma once
// The model compile: a World into a model set that worlds are made from and
// stepped with.
//
// One compile runs, on the calling thread: the scene checks (Gaussian
// splats against the cloud catalogue first); the plug-ins of one data table
// are registered (splats, broad phase, contacts, gravity compensation,
// pick-and-drag, cameras, lights: each a type path, its dependencies and a
// factory); the scene's mesh assets are
// converted and cooked; primitives naming meshes are fitted to them; the
// core model set takes the mesh set and the height fields; the stage graphs
// are made; the high-level plug-ins are registered and every plug-in is
// built after its dependencies; the graphs are recompiled and stored. A
// progress sink, when given, hears ("compile", 0.0) before the conversion
// and ("compile", 1.0) at the end; a sink that throws is warned about and
// ignored. Every scene fault is one CompileError; nothing of a failed compile
// survives. Each compile's model carries a ModelUid no earlier model had.
//
// Mesh assets come from inline buffers and from mesh files (each distinct
// file read and imported once, relative paths against the directory of the
// World's source path); a file that cannot be read or imported fails with
// "Asset loading failed: " and the load error. Height fields come from
// inline buffers and from height-field files (binary or PNG) alike.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-hl/compile/registry.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-mesh-cooking/pipeline/progress.h"

namespace kavelune {

std::expected<kavelune_core::AnySet, kavelune_hl::CompileError> compile_model(
    brevant_scene_descriptor::World world,
    kavelune_mesh_cooking::CompileProgressSink* progress = nullptr);

// `base_dir` is where relative asset paths (height-field files) resolve:
// the scene file's directory, or empty for a scene read from a string. The
// model holds Visuals, and FileInfo when the World has a source path.
std::expected<kavelune_core::AnySet, kavelune_hl::CompileError> compile_model(
    brevant_scene_descriptor::World world, const std::filesystem::path& base_dir,
    kavelune_mesh_cooking::CompileProgressSink* progress = nullptr);

// The plug-ins registered before the conversion, in registration order (the
// Gaussian-splat plug-in keeps the scene's cloud catalogue); the high-level
// plug-ins join them after the conversion.
std::vector<std::unique_ptr<kavelune_hl::CompilePlugin>> make_runtime_plugins(
    std::map<std::string, brevant_scene_descriptor::GaussianCloudSpec> gaussian_clouds);

}  // namespace kavelune
