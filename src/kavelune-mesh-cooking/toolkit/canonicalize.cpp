#include "kavelune-mesh-cooking/toolkit/canonicalize.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "kavel-log/log.h"
#include "kavel-utils/fill_template.h"
#include "kavel-utils/text.h"
#include "kavelune-mesh-cooking/toolkit/hull_from_points.h"

namespace kavelune_mesh_cooking {
namespace {

constexpr const char* kTarget = "kavelune_mesh_cooking::toolkit::canonicalize";

using K = CanonicalizeError::Kind;
struct Row {
  K kind;
  const char* templ;
};
constexpr Row kMessages[] = {
    {K::InconsistentAttributeLength, "mesh {} has inconsistent {} length: {}, expected {}"},
    {K::NoVertices, "mesh {} has no vertices"},
    {K::NonFiniteValues, "mesh {} contains {} non-finite vertex attribute values"},
    {K::IndexOutOfRange, "mesh {} triangle {} index {} is out of range for {} vertices"},
    {K::EmptyAfterDegenerateRemoval, "mesh {} became empty after removing degenerate triangles"},
    {K::PointCloudHull, "mesh {} point cloud could not be converted to a convex hull: {}"},
};

bool non_finite(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7fffffffu) >= 0x7f800000u;
}

template <class V>
std::uint64_t count_non_finite(const V& v) {
  std::uint64_t n = 0;
  for (float c : v.c) n += non_finite(c) ? 1 : 0;
  return n;
}

// The canonical attribute lists being built; the weld table stores indices
// into them and reads the words back for hashing and comparison.
struct Lists {
  VecArray<Vec3f> pos;
  VecArray<Vec3f> nrm;
  VecArray<Vec2f> uv;
  VecArray<Vec4f> tan;
  bool has_n = false, has_uv = false, has_t = false;
};

struct WeldHash {
  const Lists* l;
  std::size_t operator()(std::uint32_t i) const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mixw = [&](float f) { h = (h ^ std::bit_cast<std::uint32_t>(f)) * 0x100000001b3ull; };
    for (float f : l->pos[i].c) mixw(f);
    if (l->has_n)
      for (float f : l->nrm[i].c) mixw(f);
    if (l->has_uv)
      for (float f : l->uv[i].c) mixw(f);
    if (l->has_t)
      for (float f : l->tan[i].c) mixw(f);
    return h;
  }
};

template <class V>
bool same_words(const V& a, const V& b) {
  return std::memcmp(a.c.data(), b.c.data(), sizeof(a.c)) == 0;
}

struct WeldEq {
  const Lists* l;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return same_words(l->pos[a], l->pos[b]) && (!l->has_n || same_words(l->nrm[a], l->nrm[b])) &&
           (!l->has_uv || same_words(l->uv[a], l->uv[b])) &&
           (!l->has_t || same_words(l->tan[a], l->tan[b]));
  }
};

void widen(MeshAabb& box, const Vec3f& p, bool first) {
  for (int a = 0; a < 3; ++a) {
    if (first) {
      box.min[a] = box.max[a] = p[a];
    } else {
      box.min[a] = std::min(box.min[a], p[a]);
      box.max[a] = std::max(box.max[a], p[a]);
    }
  }
}

CanonicalizeError err(K kind, const std::string& name) {
  CanonicalizeError e;
  e.kind = kind;
  e.name = name;
  return e;
}

}  // namespace

std::string CanonicalizeError::message() const {
  const std::string q = kavel_utils::debug_string(name);
  const char* t = "";
  for (const Row& r : kMessages)
    if (r.kind == kind) t = r.templ;
  switch (kind) {
    case K::InconsistentAttributeLength:
      return kavel_utils::fill_template(
          t, {q, label, std::to_string(length), std::to_string(expected)});
    case K::NoVertices:
    case K::EmptyAfterDegenerateRemoval:
      return kavel_utils::fill_template(t, {q});
    case K::NonFiniteValues:
      return kavel_utils::fill_template(t, {q, std::to_string(count)});
    case K::IndexOutOfRange:
      return kavel_utils::fill_template(
          t, {q, std::to_string(triangle), std::to_string(index), std::to_string(expected)});
    case K::PointCloudHull:
      return kavel_utils::fill_template(t, {q, message_text});
  }
  return {};
}

std::expected<std::pair<CanonicalMesh, CanonicalizeStats>, CanonicalizeError> canonicalize_mesh(
    brevant_scene_descriptor::MeshData mesh) {
  const auto started = std::chrono::steady_clock::now();
  const std::size_t nv = mesh.vertices.size();
  struct Attr {
    const char* label;
    bool present;
    std::size_t len;
  } attrs[] = {{"normal", mesh.normal.has_value(), mesh.normal ? mesh.normal->size() : 0},
               {"texcoord", mesh.texcoord.has_value(), mesh.texcoord ? mesh.texcoord->size() : 0},
               {"tangents", mesh.tangents.has_value(), mesh.tangents ? mesh.tangents->size() : 0}};
  for (const Attr& a : attrs) {
    if (a.present && a.len != nv) {
      CanonicalizeError e = err(K::InconsistentAttributeLength, mesh.name);
      e.label = a.label;
      e.length = a.len;
      e.expected = nv;
      return std::unexpected(std::move(e));
    }
  }
  if (nv == 0) return std::unexpected(err(K::NoVertices, mesh.name));

  auto non_finite_in = [&](std::size_t i) {
    std::uint64_t n = count_non_finite(mesh.vertices[i]);
    if (mesh.normal) n += count_non_finite((*mesh.normal)[i]);
    if (mesh.texcoord) n += count_non_finite((*mesh.texcoord)[i]);
    if (mesh.tangents) n += count_non_finite((*mesh.tangents)[i]);
    return n;
  };

  CanonicalMesh out;
  CanonicalizeStats stats;
  stats.input_vertices = nv;

  if (!mesh.triangles || mesh.triangles->empty()) {
    std::uint64_t bad = 0;
    for (std::size_t i = 0; i < nv; ++i) bad += non_finite_in(i);
    if (bad) {
      CanonicalizeError e = err(K::NonFiniteValues, mesh.name);
      e.count = bad;
      return std::unexpected(std::move(e));
    }
    std::string labels;
    for (const Attr& a : attrs) {
      if (!a.present) continue;
      if (!labels.empty()) labels += ", ";
      labels += a.label;
    }
    if (!labels.empty()) {
      KAVEL_WARN(
          kTarget,
          "point-cloud mesh {} includes {} attribute(s), but convex hull canonicalization has "
          "no source face topology to map them onto generated hull faces; dropping these "
          "attributes",
          kavel_utils::debug_string(mesh.name), labels);
    }
    auto hull = hull_from_points(mesh.vertices, std::nullopt);
    if (!hull) {
      CanonicalizeError e = err(K::PointCloudHull, mesh.name);
      e.message_text = hull.error();
      return std::unexpected(std::move(e));
    }
    if (hull->status != HullBuildStatus::Success) {
      KAVEL_WARN(kTarget, "point-cloud hull for mesh {} state: {}",
                 kavel_utils::debug_string(mesh.name), qchull::debug_name(hull->status));
    }
    auto tris = index_triples(hull->indices);
    if (hull->vertices.empty() || tris.empty()) {
      CanonicalizeError e = err(K::PointCloudHull, mesh.name);
      e.message_text = "convex hull backend returned empty geometry";
      return std::unexpected(std::move(e));
    }
    out.vertices.reserve(hull->vertices.size());
    for (std::size_t i = 0; i < hull->vertices.size(); ++i) {
      const Vec3f p{hull->vertices[i]};
      out.vertices.push_back(p);
      widen(out.aabb, p, i == 0);
    }
    out.triangles.emplace();
    out.triangles->reserve(tris.size());
    for (const auto& t : tris) out.triangles->push_back(Vec3u{t});
    stats.output_vertices = out.vertices.size();
    stats.output_triangles = out.triangles->size();
  } else {
    Lists l;
    l.has_n = mesh.normal.has_value();
    l.has_uv = mesh.texcoord.has_value();
    l.has_t = mesh.tangents.has_value();
    l.pos.reserve(nv);
    if (l.has_n) l.nrm.reserve(nv);
    if (l.has_uv) l.uv.reserve(nv);
    if (l.has_t) l.tan.reserve(nv);
    std::vector<std::uint32_t> remap;
    remap.reserve(nv);
    std::uint64_t bad = 0;
    {
      std::unordered_set<std::uint32_t, WeldHash, WeldEq> table(nv, WeldHash{&l}, WeldEq{&l});
      for (std::size_t i = 0; i < nv; ++i) {
        bad += non_finite_in(i);
        if (bad) continue;
        // Append tentatively; the table compares against the appended words.
        const auto idx = static_cast<std::uint32_t>(l.pos.size());
        l.pos.push_back(mesh.vertices[i]);
        if (l.has_n) l.nrm.push_back((*mesh.normal)[i]);
        if (l.has_uv) l.uv.push_back((*mesh.texcoord)[i]);
        if (l.has_t) l.tan.push_back((*mesh.tangents)[i]);
        auto [it, inserted] = table.insert(idx);
        if (!inserted) {
          l.pos.pop_back();
          if (l.has_n) l.nrm.pop_back();
          if (l.has_uv) l.uv.pop_back();
          if (l.has_t) l.tan.pop_back();
        } else {
          widen(out.aabb, mesh.vertices[i], idx == 0);
        }
        remap.push_back(*it);
      }
    }
    if (bad) {
      CanonicalizeError e = err(K::NonFiniteValues, mesh.name);
      e.count = bad;
      return std::unexpected(std::move(e));
    }
    const auto& in_tris = *mesh.triangles;
    stats.input_triangles = in_tris.size();
    VecArray<Vec3u> kept;
    kept.reserve(in_tris.size());
    std::vector<bool> used(l.pos.size(), false);
    std::size_t used_count = 0;
    for (std::size_t t = 0; t < in_tris.size(); ++t) {
      for (std::uint32_t i : in_tris[t].c) {
        if (i >= nv) {
          CanonicalizeError e = err(K::IndexOutOfRange, mesh.name);
          e.triangle = t;
          e.expected = nv;
          e.index = i;
          return std::unexpected(std::move(e));
        }
      }
      const std::uint32_t a = remap[in_tris[t][0]], b = remap[in_tris[t][1]],
                          c = remap[in_tris[t][2]];
      if (a == c || a == b || b == c) {
        ++stats.removed_degenerate_triangles;
        continue;
      }
      for (std::uint32_t v : {a, b, c}) {
        if (!used[v]) {
          used[v] = true;
          ++used_count;
        }
      }
      kept.push_back(Vec3u{{a, b, c}});
    }
    if (kept.empty()) return std::unexpected(err(K::EmptyAfterDegenerateRemoval, mesh.name));
    if (used_count != l.pos.size()) {
      std::vector<std::uint32_t> second(l.pos.size(), 0xFFFFFFFFu);
      Lists c;
      c.has_n = l.has_n;
      c.has_uv = l.has_uv;
      c.has_t = l.has_t;
      for (std::size_t i = 0; i < l.pos.size(); ++i) {
        if (!used[i]) continue;
        second[i] = static_cast<std::uint32_t>(c.pos.size());
        widen(out.aabb, l.pos[i], c.pos.empty());
        c.pos.push_back(l.pos[i]);
        if (c.has_n) c.nrm.push_back(l.nrm[i]);
        if (c.has_uv) c.uv.push_back(l.uv[i]);
        if (c.has_t) c.tan.push_back(l.tan[i]);
      }
      for (Vec3u& t : kept)
        for (std::uint32_t& i : t.c) i = second[i];
      l = std::move(c);
    }
    out.vertices = std::move(l.pos);
    if (l.has_n) out.normal = std::move(l.nrm);
    if (l.has_uv) out.texcoord = std::move(l.uv);
    if (l.has_t) out.tangents = std::move(l.tan);
    out.triangles = std::move(kept);
    stats.output_vertices = out.vertices.size();
    stats.output_triangles = out.triangles->size();
  }
  out.name = std::move(mesh.name);
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
  KAVEL_DEBUG(kTarget,
              "canonicalized mesh {}: vertices {} -> {}, triangles {} -> {}, "
              "removed_degenerate_triangles={}, elapsed={}ms",
              kavel_utils::debug_string(out.name), stats.input_vertices, stats.output_vertices,
              stats.input_triangles, stats.output_triangles, stats.removed_degenerate_triangles,
              kavel_utils::display_number(elapsed.count()));
  return std::pair{std::move(out), stats};
}

}  // namespace kavelune_mesh_cooking
