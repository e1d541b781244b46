#include "kavelune-mesh-cooking/toolkit/simplify.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <meshoptimizer.h>

#include "kavel-utils/fatal.h"

namespace kavelune_mesh_cooking {
namespace {

// One interleaved vertex, so that the fetch reordering moves every attribute
// together. The position sits at byte 8.
struct Interleaved {
  float uv[2];
  float pos[3];
  float nrm[3];
  float tan[4];
};
static_assert(sizeof(Interleaved) == 48);

constexpr float kTargetRatio = 0.15f;
constexpr float kTargetError = 0.001f;

std::size_t target_index_count(std::size_t n) {
  const float want = static_cast<float>(n) * kTargetRatio;
  std::size_t t;
  if (!(want > 0.0f)) {
    t = 0;
  } else if (want >= static_cast<float>(std::numeric_limits<std::size_t>::max())) {
    t = std::numeric_limits<std::size_t>::max();
  } else {
    t = static_cast<std::size_t>(want);
  }
  t -= t % 3;
  return std::min(t, n);
}

}  // namespace

brevant_scene_descriptor::MeshData simplify_canonical_mesh(const CanonicalMesh& mesh) {
  std::size_t nv = mesh.vertices.size();
  if (mesh.texcoord) nv = std::min(nv, mesh.texcoord->size());
  if (mesh.normal) nv = std::min(nv, mesh.normal->size());
  if (mesh.tangents) nv = std::min(nv, mesh.tangents->size());
  std::vector<Interleaved> verts(nv, Interleaved{});
  for (std::size_t i = 0; i < nv; ++i) {
    Interleaved& v = verts[i];
    std::copy_n(mesh.vertices[i].c.begin(), 3, v.pos);
    if (mesh.texcoord) std::copy_n((*mesh.texcoord)[i].c.begin(), 2, v.uv);
    if (mesh.normal) std::copy_n((*mesh.normal)[i].c.begin(), 3, v.nrm);
    if (mesh.tangents) std::copy_n((*mesh.tangents)[i].c.begin(), 4, v.tan);
  }
  if (!mesh.triangles)
    kavel_utils::fatal("canonical mesh simplification requires explicit triangles");
  std::vector<unsigned> indices;
  indices.reserve(3 * mesh.triangles->size());
  for (const Vec3u& t : *mesh.triangles) {
    for (std::uint32_t i : t.c) {
      // The library reads positions by index: an index past the list would
      // read outside it.
      kavel_utils::check_index(i, nv, "simplified mesh vertex");
      indices.push_back(i);
    }
  }
  const std::size_t n = indices.size();
  const float* positions = verts.empty() ? nullptr : verts[0].pos;
  std::vector<unsigned> simplified(n);
  const std::size_t kept =
      n == 0
          ? 0
          : meshopt_simplify(simplified.data(), indices.data(), n, positions, nv,
                             sizeof(Interleaved), target_index_count(n), kTargetError, 0, nullptr);
  simplified.resize(kept);
  if (kept > 0) {
    meshopt_optimizeVertexCache(simplified.data(), simplified.data(), kept, nv);
    meshopt_optimizeOverdraw(simplified.data(), simplified.data(), kept, positions, nv,
                             sizeof(Interleaved), 1.0f);
  }
  std::vector<Interleaved> fetched(nv);
  const std::size_t out_nv =
      kept == 0 ? 0
                : meshopt_optimizeVertexFetch(fetched.data(), simplified.data(), kept, verts.data(),
                                              nv, sizeof(Interleaved));
  fetched.resize(out_nv);

  brevant_scene_descriptor::MeshData out;
  out.vertices.reserve(out_nv);
  if (mesh.texcoord) out.texcoord.emplace();
  if (mesh.normal) out.normal.emplace();
  if (mesh.tangents) out.tangents.emplace();
  for (const Interleaved& v : fetched) {
    out.vertices.push_back(Vec3f{{v.pos[0], v.pos[1], v.pos[2]}});
    if (out.texcoord) out.texcoord->push_back(Vec2f{{v.uv[0], v.uv[1]}});
    if (out.normal) out.normal->push_back(Vec3f{{v.nrm[0], v.nrm[1], v.nrm[2]}});
    if (out.tangents) out.tangents->push_back(Vec4f{{v.tan[0], v.tan[1], v.tan[2], v.tan[3]}});
  }
  out.triangles.emplace();
  out.triangles->reserve(kept / 3);
  for (std::size_t i = 0; i + 3 <= kept; i += 3)
    out.triangles->push_back(Vec3u{{simplified[i], simplified[i + 1], simplified[i + 2]}});
  out.name = "simplified:" + mesh.name;
  return out;
}

}  // namespace kavelune_mesh_cooking
