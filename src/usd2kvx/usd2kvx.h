#pragma once
// The USD converter: one composed USD stage into one scene-descriptor World.
//
// Design: `convert_usd_stage` opens the stage through the stage layer and
// runs fixed steps over one `UsdConversionContext` (context.h): prim
// records and rigid bodies, joints with their drives and welds, visual
// materials (MDL and remote textures), geometry with physics materials,
// filtered pairs, the physics scene, then the link trees. Every list a step
// walks is first sorted stably by prim path in byte order, so the World
// depends only on the stage. What the scene descriptor cannot hold is
// counted in one `UsdDiag` and logged once as a warning; it never fails the
// conversion. Errors are texts that end the conversion; nothing is kept.
// Stage units are kept as authored (no metersPerUnit scaling).

#include <expected>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "brevant-usd-scene/usd_scene.h"
#include "usd2kvx/diagnostic.h"

namespace usd2kvx {

struct UsdConversionResult {
  brevant_scene_descriptor::World world;
  std::vector<brevant_usd_scene::UsdCompositionDiagnostic> diagnostics;
  UsdDiag unsupported;
};

// `source_path` is used as given in every message and as the World's
// `source_path`; the stage is opened at its canonical form.
std::expected<UsdConversionResult, std::string> convert_usd_stage(const std::string& source_path);

// The warning "USD composition diagnostics reported for `<path>`: total=N"
// with one line per kind, then one debug line per diagnostic.
void log_usd_composition_diagnostics(
    const std::string& source_path,
    const std::vector<brevant_usd_scene::UsdCompositionDiagnostic>& diagnostics);

}  // namespace usd2kvx
