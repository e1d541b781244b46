#pragma once
// The scene's mesh assets into the model's MeshModelSet and the cooked
// collision tables: every loaded submesh of every mesh asset goes to the
// mesh-cooking builder under its asset name, in-file materials and textures
// join the scene's own under "<source>#<name>" keys, and the builder cooks
// what the scene's geoms need.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-hl/model/mesh_model_set.h"
#include "kavelune-mesh-cooking/pipeline/progress.h"
#include "kavelune-mesh-cooking/pipeline/source_key.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_hl::kvx2model {

namespace bsd = brevant_scene_descriptor;
namespace kmc = kavelune_mesh_cooking;

// One mesh read from a source, with what its file carried.
struct LoadedMesh {
  std::string name;
  bsd::MeshData data;
  std::optional<bsd::Material> material;
  std::optional<bsd::Texture> texture;
};

// A mesh asset with the key of the source its meshes were loaded from.
struct MeshAssetInput {
  std::string name;
  kmc::MeshSourceKey source;
  std::set<std::string> using_meshes;
  bsd::MeshTransform transform;
  bsd::MeshCollisionCookPolicy policy = bsd::MeshCollisionCookPolicy::Default;
};

struct LoadedAssets {
  std::vector<MeshAssetInput> meshes;  // in the order they are registered
  std::unordered_map<kmc::MeshSourceKey, std::vector<LoadedMesh>, kmc::MeshSourceKeyHash> sources;
  std::map<std::string, bsd::Material> materials;
  std::map<std::string, bsd::Texture> textures;
  kavelune_core::model::HFieldAssets hfields;
};

// The cooked tables that stay with the compile (handed to the plug-ins).
struct CookedTables {
  std::vector<kmc::CookedConvexHull> hulls;
  std::vector<kmc::CookedSdfOctree> sdf_octrees;
  std::vector<kmc::MeshArtifact> artifacts;
  std::unordered_map<kmc::GeomCookKey, std::vector<std::uint64_t>, kmc::GeomCookKeyHash>
      geom_artifacts;
};

struct Converted {
  MeshModelSet meshes;
  CookedTables cooked;
  kavelune_core::model::HFieldAssets hfields;
};

// A source that was not loaded is MeshNotFound (its key's text); a cooking
// failure is MeshCooking. A submesh the builder refuses is skipped with a
// warning, unless a geom names an asset that lost every submesh: then the
// refusal's own text is the MeshCooking error.
std::expected<Converted, CompileError> convert(LoadedAssets assets, const bsd::World& world,
                                               kmc::CompileProgressSink* progress);

// The inline mesh buffers of a World's asset table as loaded assets (each
// buffer its own in-memory source named after the asset), with the scene's
// materials and textures. Path sources are listed but not loaded.
LoadedAssets inline_assets(const bsd::AssetSpecs& specs);

}  // namespace kavelune_hl::kvx2model
