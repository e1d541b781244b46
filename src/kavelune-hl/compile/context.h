#pragma once
// CompileContext: what every compile plug-in's build works on: the cooked
// mesh tables of this compile (owned here, not stored in the model), the
// model set being filled, the pipelines under construction and the World
// being compiled.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/anyset.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_hl {

struct CompileContext {
  std::vector<kavelune_mesh_cooking::CookedConvexHull> hulls;
  std::vector<kavelune_mesh_cooking::CookedSdfOctree> sdf_octrees;
  std::vector<kavelune_mesh_cooking::MeshArtifact> artifacts;
  std::unordered_map<kavelune_mesh_cooking::GeomCookKey, std::vector<std::uint64_t>,
                     kavelune_mesh_cooking::GeomCookKeyHash>
      geom_artifacts;
  kavelune_core::AnySet& model;
  Pipelines& pipelines;
  const brevant_scene_descriptor::World& world;
};

}  // namespace kavelune_hl
