// Fan triangulation with face ranges, GeomSubset checks and submeshes.
#include <unordered_map>

#include <fmt/format.h>

#include "brevant-scene-descriptor/asset_checks.h"
#include "usd2kvx/context.h"

namespace usd2kvx {

Result<UsdSourceMesh> triangulate_usd_mesh(const bus::UsdMesh& mesh, const std::string& name) {
  const auto& counts = *mesh.face_vertex_counts;
  const auto& v = *mesh.face_vertex_indices;
  const auto& points = *mesh.points;
  UsdSourceMesh out;
  bsd::VecArray<bsd::Vec3u> tris;
  std::uint64_t o = 0;
  out.face_ranges.reserve(counts.size());
  for (std::int64_t n : counts) {
    if (n < 0) return std::unexpected("negative faceVertexCounts value on mesh " + name);
    const std::uint64_t t0 = tris.size();
    if (n < 3) {
      out.face_ranges.emplace_back(t0, t0);
      o += static_cast<std::uint64_t>(n);
      continue;
    }
    if (o + static_cast<std::uint64_t>(n) > v.size())
      return std::unexpected("faceVertexCounts exceeds faceVertexIndices on mesh " + name);
    for (std::int64_t k = 1; k + 1 < n; ++k) {
      bsd::Vec3u tri;
      const std::int64_t idx[3] = {v[o], v[o + k], v[o + k + 1]};
      for (int c = 0; c < 3; ++c) {
        if (idx[c] < 0 || idx[c] > 0xFFFFFFFFll)
          return std::unexpected("negative faceVertexIndices value on mesh " + name);
        // A triangle may never name a point the mesh does not have.
        if (static_cast<std::uint64_t>(idx[c]) >= points.size()) {
          return std::unexpected(
              fmt::format("mesh vertex index {} is out of range for mesh {}", idx[c], name));
        }
        tri.c[c] = static_cast<std::uint32_t>(idx[c]);
      }
      tris.push_back(tri);
    }
    out.face_ranges.emplace_back(t0, tris.size());
    o += static_cast<std::uint64_t>(n);
  }
  bsd::MeshData& d = out.data;
  d.vertices.reserve(points.size());
  for (const auto& p : points) d.vertices.push_back(bsd::Vec3f{{p[0], p[1], p[2]}});
  d.name = name;
  d.triangles = std::move(tris);
  if (mesh.st && mesh.st->size() == points.size()) {
    bsd::VecArray<bsd::Vec2f> uv;
    uv.reserve(points.size());
    for (const auto& t : *mesh.st) uv.push_back(bsd::Vec2f{{t[0], t[1]}});
    d.texcoord = std::move(uv);
  }
  if (auto r = bsd::validate_mesh_data(d); !r) return std::unexpected(r.error());
  return out;
}

Result<std::vector<std::uint64_t>> check_usd_geom_subsets(
    const UsdSourceMesh& mesh, const std::vector<const bus::UsdMaterialSubset*>& subsets,
    const std::string& name) {
  const std::size_t faces = mesh.face_ranges.size();
  std::vector<std::uint8_t> claimed(faces, 0);
  for (const auto* s : subsets) {
    for (std::uint64_t i : s->face_indices) {
      if (i >= faces) {
        return std::unexpected(
            fmt::format("GeomSubset face index {} is out of range for mesh {}", i, name));
      }
      if (claimed[i])
        return std::unexpected(
            fmt::format("overlapping GeomSubset face index {} on mesh {}", i, name));
      claimed[i] = 1;
    }
  }
  std::vector<std::uint64_t> rest;
  for (std::size_t f = 0; f < faces; ++f) {
    if (!claimed[f]) rest.push_back(f);
  }
  return rest;
}

Result<bsd::MeshData> extract_usd_submesh(const UsdSourceMesh& mesh,
                                          const std::vector<std::uint64_t>& faces,
                                          const std::string& asset_name, const std::string& name) {
  const auto& src = mesh.data;
  std::unordered_map<std::uint32_t, std::uint32_t> map;
  std::vector<std::uint32_t> kept;
  bsd::VecArray<bsd::Vec3u> tris;
  for (std::uint64_t f : faces) {
    if (f >= mesh.face_ranges.size()) {
      return std::unexpected(
          fmt::format("GeomSubset face index {} is out of range for mesh {}", f, name));
    }
    const auto [t0, t1] = mesh.face_ranges[f];
    for (std::uint64_t t = t0; t < t1; ++t) {
      bsd::Vec3u out;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t i = (*src.triangles)[t].c[c];
        auto it = map.find(i);
        if (it == map.end()) {
          if (i >= src.vertices.size()) {
            return std::unexpected(
                fmt::format("mesh vertex index {} is out of range for mesh {}", i, name));
          }
          if (kept.size() >= 0xFFFFFFFFull)
            return std::unexpected(
                fmt::format("submesh {} has too many vertices for u32 indices", asset_name));
          it = map.emplace(i, static_cast<std::uint32_t>(kept.size())).first;
          kept.push_back(i);
        }
        out.c[c] = it->second;
      }
      tris.push_back(out);
    }
  }
  bsd::MeshData d;
  d.name = asset_name;
  for (std::uint32_t i : kept) d.vertices.push_back(src.vertices[i]);
  d.triangles = std::move(tris);
  auto take = [&](const auto& from, auto& to) {
    if (!from) return;
    to.emplace();
    for (std::uint32_t i : kept) to->push_back((*from)[i]);
  };
  take(src.texcoord, d.texcoord);
  take(src.normal, d.normal);
  take(src.tangents, d.tangents);
  if (auto r = bsd::validate_mesh_data(d); !r) return std::unexpected(r.error());
  return d;
}

}  // namespace usd2kvx
