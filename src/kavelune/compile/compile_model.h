#pragma once
// The model compile: a World into a model set that worlds are made from and
// stepped with.
//
// One compile runs, on the calling thread: the scene checks; the plug-ins
// of the other subsystems are registered; the scene's mesh assets are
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

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-mesh-cooking/pipeline/progress.h"

namespace kavelune {

std::expected<kavelune_core::AnySet, kavelune_hl::CompileError> compile_model(
    brevant_scene_descriptor::World world,
    kavelune_mesh_cooking::CompileProgressSink* progress = nullptr);

// The compiled height field of an inline buffer (checked first): samples
// normalised to [0, 1] then scaled by height_scale, the grid spanning
// -size .. +size.
kavelune_core::model::HField inline_hfield(const std::string& name,
                                           const brevant_scene_descriptor::HFieldSource& source);

}  // namespace kavelune
