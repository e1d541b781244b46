#include "kavelune-mesh-cooking/pipeline/builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kavel-utils/fatal.h"
#include "kavelune-mesh-cooking/pipeline/sdf_route.h"
#include "kavelune-mesh-cooking/toolkit/canonicalize.h"
#include "kavelune-mesh-cooking/toolkit/coacd_step.h"
#include "kavelune-mesh-cooking/toolkit/single_convex.h"

namespace kavelune_mesh_cooking {
namespace {

namespace bsd = brevant_scene_descriptor;
using K = MeshCookingError::Kind;

template <class V>
bool equal_components(const std::optional<V>& a, const std::optional<V>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  for (std::size_t i = 0; i < a->c.size(); ++i)
    if (!(a->c[i] == b->c[i])) return false;
  return true;
}

bool same_rotation(const std::optional<Quatf>& a, const std::optional<Quatf>& b) {
  if (equal_components(a, b)) return true;
  if (!a || !b) return false;
  for (int i = 0; i < 4; ++i)
    if (!(a->c[i] == -b->c[i])) return false;
  return true;
}

// Request identity: scale bits (or absent), canonical id, policy.
struct RequestKey {
  bool has_scale = false;
  std::array<std::uint32_t, 3> bits{};
  std::uint64_t id = 0;
  MeshCollisionCookPolicy policy{};
  bool operator==(const RequestKey&) const = default;
};
struct RequestKeyHash {
  std::size_t operator()(const RequestKey& k) const {
    std::uint64_t h = k.id * 0x9e3779b97f4a7c15ull ^ (std::uint64_t(k.policy) << 1 | k.has_scale);
    for (std::uint32_t b : k.bits) h = (h ^ b) * 0xff51afd7ed558ccdull;
    return static_cast<std::size_t>(h);
  }
};

RequestKey request_key(const std::optional<Vec3f>& scale, std::uint64_t id,
                       MeshCollisionCookPolicy p) {
  RequestKey k;
  k.has_scale = scale.has_value();
  if (scale)
    for (int i = 0; i < 3; ++i) k.bits[i] = std::bit_cast<std::uint32_t>((*scale)[i]);
  k.id = id;
  k.policy = p;
  return k;
}

template <class F>
void walk_links(const bsd::Link& link, F& f) {
  for (const bsd::Geometry& g : link.geoms) f(g);
  for (const bsd::Link& c : link.children) walk_links(c, f);
}

MeshCookingError non_finite_scale(const std::string& source, const Vec3f& s) {
  MeshCookingError e = MeshCookingError::make(K::NonFiniteMeshScale, source);
  e.scale = s;
  return e;
}

}  // namespace

std::expected<std::uint64_t, MeshCookingError> MeshCookingBuilder::add_submesh(
    const MeshSourceKey& key, const std::string& source, const std::string& submesh,
    bsd::MeshData data) {
  if (auto it = submesh_cache_.find(key); it != submesh_cache_.end()) return it->second;
  data.name = key.text();
  auto canon = canonicalize_mesh(std::move(data));
  if (!canon) {
    MeshCookingError e = MeshCookingError::make(K::Canonicalize, source, canon.error().message());
    e.submesh = submesh;
    return std::unexpected(std::move(e));
  }
  const std::uint64_t id = canonical_meshes_.size();
  canonical_meshes_.push_back(std::move(canon->first));
  submesh_cache_.emplace(key, id);
  return id;
}

std::expected<void, MeshCookingError> MeshCookingBuilder::register_source(
    const std::string& source, std::uint64_t id, const std::optional<Vec3f>& position,
    const std::optional<Quatf>& rotation, const std::optional<Vec3f>& scale,
    MeshCollisionCookPolicy policy) {
  auto it = registry_.find(source);
  if (it == registry_.end()) {
    registry_.emplace(source, MeshSourceEntry{{id}, position, rotation, scale, policy});
    return {};
  }
  MeshSourceEntry& e = it->second;
  if (!equal_components(e.position, position) || !same_rotation(e.rotation, rotation) ||
      !equal_components(e.scale, scale) || e.policy != policy) {
    return std::unexpected(MeshCookingError::make(K::ConflictingCookingConfig, source));
  }
  if (std::find(e.canonical_ids.begin(), e.canonical_ids.end(), id) == e.canonical_ids.end())
    e.canonical_ids.push_back(id);
  return {};
}

std::expected<MeshCookRequest::Resolved, MeshCookingError> MeshCookRequest::resolve(
    const MeshRegistry& registry, const bsd::World& world) {
  struct Usage {
    std::string source;
    std::optional<Vec3f> raw_scale;
    bool sdf;
    GeomCookKey key;
  };
  std::vector<Usage> usages;
  std::unordered_map<GeomCookKey, bool, GeomCookKeyHash> seen;
  std::optional<MeshCookingError> failure;
  auto visit = [&](const bsd::Geometry& g) {
    if (failure) return;
    if (g.collision_mask.collide_group == 0 && g.collision_mask.collide_with == 0) return;
    if (g.shape != bsd::ShapeType::Mesh && g.shape != bsd::ShapeType::Sdf) return;
    if (!g.mesh) kavel_utils::fatal("mesh path is not specified");
    auto scale = normalize_mesh_scale(g.mesh_scale);
    if (!scale) {
      failure = non_finite_scale(*g.mesh, *g.mesh_scale);
      return;
    }
    GeomCookKey key{*scale, *g.mesh, g.shape == bsd::ShapeType::Sdf};
    if (!seen.emplace(key, true).second) return;
    usages.push_back({*g.mesh, g.mesh_scale, key.sdf, std::move(key)});
  };
  for (const bsd::Geometry& g : world.hierarchy.geoms) visit(g);
  for (const bsd::Body& b : world.hierarchy.bodies) walk_links(b.link, visit);
  if (failure) return std::unexpected(std::move(*failure));

  Resolved out;
  std::unordered_map<RequestKey, std::size_t, RequestKeyHash> index;
  for (Usage& u : usages) {
    auto it = registry.find(u.source);
    if (it == registry.end())
      return std::unexpected(MeshCookingError::make(K::SourceNotRegistered, u.source));
    const MeshSourceEntry& entry = it->second;
    MeshCollisionCookPolicy policy = u.sdf ? MeshCollisionCookPolicy::Sdf : entry.policy;
    if (!u.sdf && entry.policy == MeshCollisionCookPolicy::Sdf) {
      MeshCookingError e = MeshCookingError::make(K::IncompatibleConvexPath, u.source);
      e.policy = MeshCollisionCookPolicy::Sdf;
      e.shape = bsd::ShapeType::Mesh;
      return std::unexpected(std::move(e));
    }
    std::optional<Vec3f> effective;
    if (entry.scale && u.raw_scale) {
      effective =
          Vec3f{{(*entry.scale)[0] * (*u.raw_scale)[0], (*entry.scale)[1] * (*u.raw_scale)[1],
                 (*entry.scale)[2] * (*u.raw_scale)[2]}};
    } else if (entry.scale) {
      effective = entry.scale;
    } else {
      effective = u.raw_scale;
    }
    std::vector<std::size_t> list;
    for (std::uint64_t id : entry.canonical_ids) {
      auto norm = normalize_mesh_scale(effective);
      if (!norm) return std::unexpected(non_finite_scale(u.source, *effective));
      const RequestKey rk = request_key(*norm, id, policy);
      auto [pos, inserted] = index.try_emplace(rk, out.requests.size());
      if (inserted) out.requests.push_back(MeshCookRequest{u.source, *norm, id, policy});
      list.push_back(pos->second);
    }
    out.usages.emplace_back(std::move(u.key), std::move(list));
  }
  return out;
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> store_hull_range(
    std::vector<CookedConvexHull>& table, std::vector<CookedConvexHull> hulls) {
  if (hulls.empty())
    return std::unexpected(
        std::string("prepared hull range must contain at least one convex hull"));
  const std::uint64_t first = table.size();
  for (CookedConvexHull& h : hulls) table.push_back(std::move(h));
  return std::pair{first, std::uint64_t(table.size())};
}

std::expected<CookedMesh, MeshCookingError> cook_mesh_artifacts(const MeshCookRequest& request,
                                                                const CanonicalMesh& mesh,
                                                                const bsd::CoACDConfig& config,
                                                                std::uint64_t budget) {
  CookedMesh out;
  if (request.policy == MeshCollisionCookPolicy::Sdf) {
    auto octree = cook_sdf_octree(mesh, request.scale);
    if (!octree)
      return std::unexpected(
          MeshCookingError::make(K::SdfOctreeCooking, request.source, octree.error()));
    out.kind = MeshArtifact::Kind::SdfOctree;
    out.octree = std::move(*octree);
    return out;
  }
  if (request.policy == MeshCollisionCookPolicy::ConvexDecomposition) {
    auto hulls = decompose_with_coacd(request.canonical_id, mesh, request.scale, request.source,
                                      config, budget);
    if (hulls) {
      out.kind = MeshArtifact::Kind::DecomposedHulls;
      out.hulls = std::move(*hulls);
      return out;
    }
  }
  SingleConvexResult single = build_single_convex_hull(mesh, request.scale);
  switch (single.kind) {
    case SingleConvexResult::Kind::Hull:
      out.kind = MeshArtifact::Kind::SingleHull;
      break;
    case SingleConvexResult::Kind::AabbFallback:
      out.kind = MeshArtifact::Kind::AabbFallbackHull;
      break;
    case SingleConvexResult::Kind::Failed:
      return std::unexpected(
          MeshCookingError::make(K::SingleConvexFallback, mesh.name, single.failure));
  }
  out.hulls.push_back(std::move(*single.hull));
  return out;
}

std::expected<CookedMeshSet, MeshCookingError> MeshCookingBuilder::build(
    const bsd::World& world, const bsd::SimulateOption& options, CompileProgressSink* progress) && {
  auto resolved = MeshCookRequest::resolve(registry_, world);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::size_t decompositions = 0;
  for (const MeshCookRequest& r : resolved->requests)
    if (r.policy == MeshCollisionCookPolicy::ConvexDecomposition) ++decompositions;
  if (decompositions) report_decomposition_progress(progress, 0.0f);

  CookedMeshSet set;
  for (const auto& [name, e] : registry_)
    set.sources.emplace(name, MeshSourceRecord{e.canonical_ids, e.position, e.rotation, e.scale});
  std::vector<std::uint64_t> artifact_of(resolved->requests.size());
  std::size_t finished = 0;
  for (std::size_t i = 0; i < resolved->requests.size(); ++i) {
    const MeshCookRequest& r = resolved->requests[i];
    kavel_utils::check_index(r.canonical_id, canonical_meshes_.size(), "canonical mesh");
    auto cooked = cook_mesh_artifacts(r, canonical_meshes_[r.canonical_id], options.coacd_strategy,
                                      options.runtime_max_convex_hulls_per_mesh);
    if (!cooked) return std::unexpected(std::move(cooked.error()));
    MeshArtifact artifact;
    artifact.kind = cooked->kind;
    if (cooked->kind == MeshArtifact::Kind::SdfOctree) {
      artifact.first = set.sdf_octrees.size();
      set.sdf_octrees.push_back(std::move(*cooked->octree));
    } else {
      auto range = store_hull_range(set.hulls, std::move(cooked->hulls));
      if (!range) {
        MeshCookingError e = MeshCookingError::make(K::InvalidCookedHulls, {}, range.error());
        e.canonical_id = r.canonical_id;
        return std::unexpected(std::move(e));
      }
      artifact.first = range->first;
      if (cooked->kind == MeshArtifact::Kind::DecomposedHulls) artifact.end = range->second;
    }
    artifact_of[i] = set.artifacts.size();
    set.artifacts.push_back(artifact);
    if (r.policy == MeshCollisionCookPolicy::ConvexDecomposition) {
      ++finished;
      report_decomposition_progress(
          progress, static_cast<float>(finished) / static_cast<float>(decompositions));
    }
  }
  for (auto& [key, list] : resolved->usages) {
    std::vector<std::uint64_t> ids;
    ids.reserve(list.size());
    for (std::size_t r : list) ids.push_back(artifact_of[r]);
    set.geom_artifacts.emplace(std::move(key), std::move(ids));
  }
  set.canonical_meshes = std::move(canonical_meshes_);
  return set;
}

}  // namespace kavelune_mesh_cooking
