#pragma once
// The mesh-cooking pipeline of one compile.
//
// Registration: the scene conversion hands every submesh of every mesh asset
// to `add_submesh` (canonicalised once per distinct source key) and names its
// owner with `register_source`. `build` then walks the scene's collidable
// mesh and SDF geoms, derives one request per distinct (normalised scale,
// canonical mesh, policy), cooks each request once (a decomposition, one hull
// or an SDF octree) and binds every distinct geom usage (GeomCookKey) to its
// list of artifacts. Everything runs on the compiling thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"
#include "brevant-scene-descriptor/physics.h"
#include "brevant-scene-descriptor/world.h"
#include "kavelune-mesh-cooking/pipeline/errors.h"
#include "kavelune-mesh-cooking/pipeline/progress.h"
#include "kavelune-mesh-cooking/pipeline/source_key.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_mesh_cooking {

using MeshRegistry = std::unordered_map<std::string, MeshSourceEntry>;

struct MeshCookRequest {
  std::string source;          // the asset that first needed it; used in messages
  std::optional<Vec3f> scale;  // normalised; absent means identity
  std::uint64_t canonical_id = 0;
  MeshCollisionCookPolicy policy = MeshCollisionCookPolicy::Default;

  struct Resolved {
    std::vector<MeshCookRequest> requests;
    // Each distinct geom usage with the indices of the requests it needs, in
    // first-seen order.
    std::vector<std::pair<GeomCookKey, std::vector<std::size_t>>> usages;
  };
  static std::expected<Resolved, MeshCookingError> resolve(
      const MeshRegistry& registry, const brevant_scene_descriptor::World& world);
};

// What cooking one request produced, before it is stored.
struct CookedMesh {
  MeshArtifact::Kind kind = MeshArtifact::Kind::SingleHull;
  std::vector<CookedConvexHull> hulls;  // one for the two single-hull kinds
  std::optional<CookedSdfOctree> octree;
};

std::expected<CookedMesh, MeshCookingError> cook_mesh_artifacts(
    const MeshCookRequest& request, const CanonicalMesh& mesh,
    const brevant_scene_descriptor::CoACDConfig& config, std::uint64_t budget);

// Appends the hulls and returns their range (previous length, new length);
// an empty list is refused and leaves the table as it was.
std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> store_hull_range(
    std::vector<CookedConvexHull>& table, std::vector<CookedConvexHull> hulls);

class MeshCookingBuilder {
 public:
  // The canonical id of the submesh; a key seen before returns its id and the
  // data is dropped.
  std::expected<std::uint64_t, MeshCookingError> add_submesh(
      const MeshSourceKey& key, const std::string& source, const std::string& submesh,
      brevant_scene_descriptor::MeshData data);
  // Records that `source` owns canonical mesh `id`; a second registration must
  // carry the same transform and policy (q and -q are the same rotation).
  std::expected<void, MeshCookingError> register_source(const std::string& source, std::uint64_t id,
                                                        const std::optional<Vec3f>& position,
                                                        const std::optional<Quatf>& rotation,
                                                        const std::optional<Vec3f>& scale,
                                                        MeshCollisionCookPolicy policy);
  std::expected<CookedMeshSet, MeshCookingError> build(
      const brevant_scene_descriptor::World& world,
      const brevant_scene_descriptor::SimulateOption& options, CompileProgressSink* progress) &&;

  const std::vector<CanonicalMesh>& canonical_meshes() const { return canonical_meshes_; }
  const MeshRegistry& registry() const { return registry_; }

 private:
  std::vector<CanonicalMesh> canonical_meshes_;
  std::unordered_map<MeshSourceKey, std::uint64_t, MeshSourceKeyHash> submesh_cache_;
  MeshRegistry registry_;
};

}  // namespace kavelune_mesh_cooking
