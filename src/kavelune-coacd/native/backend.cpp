#include "kavelune-coacd/native/backend.h"

#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "kavel-utils/fill_template.h"
#include "kavel-utils/text.h"
#include "kavel-utils/utf8.h"

namespace kavelune_coacd {
namespace {

using K = CoacdError::Kind;
struct Row {
  K kind;
  const char* templ;
};
constexpr Row kMessages[] = {
    {K::InvalidThreshold,
     "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got {}"},
    {K::InvalidPrepResolution, "prep_resolution must be in [5, 1000], got {}"},
    {K::InvalidInput, "invalid input: {}"},
    {K::InvalidOutput, "invalid output: {}"},
    {K::LibraryException, "C++ exception: {}"},
};

// The library lock and the level it applies before every run. Nothing in the
// system changes the level, so every run starts with the library silent.
struct LibraryLock {
  std::mutex mutex;
  const char* level = "off";
};
LibraryLock& library_lock() {
  static LibraryLock lock;
  return lock;
}

// Takes over a message from a guarded entry.
std::string take_message(char* m) {
  std::string text = kavel_utils::utf8_lossy(m);
  CoACD_freeErrorMessage(m);
  return text;
}

}  // namespace

std::string CoacdError::message() const {
  const char* t = "";
  for (const Row& r : kMessages)
    if (r.kind == kind) t = r.templ;
  switch (kind) {
    case K::InvalidThreshold:
      return kavel_utils::fill_template(t, {kavel_utils::display_number(threshold)});
    case K::InvalidPrepResolution:
      return kavel_utils::fill_template(t, {std::to_string(value)});
    default:
      return kavel_utils::fill_template(t, {message_text});
  }
}

std::expected<void, CoacdError> check_settings(const CoACDConfig& c) {
  if (!std::isfinite(c.threshold) || !(c.threshold > 0) || (!c.real_metric && c.threshold > 1.0))
    return std::unexpected(CoacdError{K::InvalidThreshold, c.threshold, 0, {}});
  if (c.max_convex_hull != -1 && c.max_convex_hull <= 0)
    return std::unexpected(CoacdError::input(
        fmt::format("max_convex_hull must be -1 or positive, got {}", c.max_convex_hull)));
  if (c.prep_resolution < 5 || c.prep_resolution > 1000)
    return std::unexpected(CoacdError{K::InvalidPrepResolution, 0, c.prep_resolution, {}});
  const std::pair<const char*, std::int32_t> positive[] = {
      {"sample_resolution", c.sample_resolution},
      {"mcts_nodes", c.mcts_nodes},
      {"mcts_iteration", c.mcts_iteration},
      {"mcts_max_depth", c.mcts_max_depth},
      {"max_ch_vertex", c.max_ch_vertex}};
  for (const auto& [name, v] : positive)
    if (v <= 0)
      return std::unexpected(
          CoacdError::input(fmt::format("{} must be positive, got {}", name, v)));
  if (!std::isfinite(c.extrude_margin) || c.extrude_margin < 0)
    return std::unexpected(
        CoacdError::input("extrude_margin must be finite and non-negative, got " +
                          kavel_utils::display_number(c.extrude_margin)));
  return {};
}

std::expected<CoacdMeshView, CoacdError> build_mesh_view(std::span<const double> coordinates,
                                                         std::span<const std::int32_t> indices) {
  if (coordinates.size() % 3)
    return std::unexpected(CoacdError::input(
        fmt::format("vertices length ({}) is not a multiple of 3", coordinates.size())));
  if (indices.size() % 3)
    return std::unexpected(CoacdError::input(
        fmt::format("triangles length ({}) is not a multiple of 3", indices.size())));
  if (coordinates.size() < 3)
    return std::unexpected(CoacdError::input("mesh must contain at least one vertex"));
  if (indices.empty())
    return std::unexpected(CoacdError::input("mesh must contain at least one triangle"));
  const std::uint64_t nv = coordinates.size() / 3;
  for (std::int32_t i : indices) {
    if (i < 0)
      return std::unexpected(CoacdError::input(fmt::format("triangle index {} is negative", i)));
    if (std::uint64_t(i) >= nv)
      return std::unexpected(CoacdError::input(
          fmt::format("triangle index {} is out of bounds for {} vertices", i, nv)));
  }
  return CoacdMeshView{coordinates.data(), nv, indices.data(), indices.size() / 3};
}

std::expected<CoACD_MeshList, CoacdError> run_coacd(const CoacdMeshView& view,
                                                    const CoACDConfig& c) {
  if (auto ok = check_settings(c); !ok) return std::unexpected(ok.error());
  if (view.vertex_count > 0 && !view.vertices)
    return std::unexpected(CoacdError::input("vertices_count > 0 but vertices_ptr is null"));
  if (view.triangle_count > 0 && !view.triangles)
    return std::unexpected(CoacdError::input("triangles_count > 0 but triangles_ptr is null"));
  LibraryLock& lock = library_lock();
  const std::lock_guard guard(lock.mutex);
  if (char* m = CoACD_setLogLevelGuarded(lock.level))
    return std::unexpected(CoacdError{K::LibraryException, 0, 0, take_message(m)});
  CoACD_MeshData input{const_cast<double*>(view.vertices), view.vertex_count,
                       const_cast<int*>(view.triangles), view.triangle_count};
  CoACD_RunResult r =
      CoACD_runGuarded(&input, c.threshold, c.max_convex_hull, static_cast<int>(c.preprocess_mode),
                       c.prep_resolution, c.sample_resolution, c.mcts_nodes, c.mcts_iteration,
                       c.mcts_max_depth, c.pca, c.merge, c.decimate, c.max_ch_vertex, c.extrude,
                       c.extrude_margin, static_cast<int>(c.apx_mode), c.seed, c.real_metric);
  if (r.error_message)
    return std::unexpected(CoacdError{K::LibraryException, 0, 0, take_message(r.error_message)});
  const CoACD_MeshList list{r.meshes_ptr, r.meshes_count};
  auto refuse = [&](std::string m) {
    CoACD_freeMeshArray(list);
    return std::unexpected(CoacdError::output(std::move(m)));
  };
  if (list.meshes_count > 0 && !list.meshes_ptr)
    return refuse("meshes_count > 0 but meshes_ptr is null");
  constexpr std::uint64_t flat_limit = std::numeric_limits<std::size_t>::max() / 3;
  for (std::uint64_t k = 0; k < list.meshes_count; ++k) {
    const CoACD_MeshData& m = list.meshes_ptr[k];
    if (m.vertices_count > 0 && !m.vertices_ptr)
      return refuse(fmt::format("mesh {} has vertices_count > 0 but vertices_ptr is null", k));
    if (m.triangles_count > 0 && !m.triangles_ptr)
      return refuse(fmt::format("mesh {} has triangles_count > 0 but triangles_ptr is null", k));
    if (m.vertices_count > flat_limit)
      return refuse("vertices_count is too large to form a flat slice");
    if (m.triangles_count > flat_limit)
      return refuse("triangles_count is too large to form a flat slice");
  }
  return list;
}

std::expected<std::vector<ConvexPart>, CoacdError> decompose_mesh(const MeshInput& mesh,
                                                                  const CoACDConfig& config) {
  const std::uint64_t nv = mesh.vertices.size();
  std::uint64_t nt;
  if (mesh.triangles) {
    nt = mesh.triangles->size();
  } else {
    if (nv % 3)
      return std::unexpected(CoacdError::input(
          fmt::format("non-indexed mesh vertex count ({}) is not a multiple of 3", nv)));
    nt = nv / 3;
  }
  std::vector<double> coords;
  coords.reserve(3 * nv);
  for (const auto& v : mesh.vertices)
    for (float c : v.c) coords.push_back(double(c));
  std::vector<std::int32_t> indices;
  indices.reserve(3 * nt);
  for (std::uint64_t i = 0; i < nt; ++i) {
    std::uint32_t idx[3];
    if (mesh.triangles) {
      const auto& t = (*mesh.triangles)[i];
      for (int k = 0; k < 3; ++k) {
        if (static_cast<std::int32_t>(t[k]) < 0)
          return std::unexpected(
              CoacdError::input(fmt::format("triangle index {} does not fit into i32", t[k])));
      }
      for (int k = 0; k < 3; ++k) {
        if (t[k] >= nv)
          return std::unexpected(CoacdError::input(
              fmt::format("triangle index {} is out of bounds for {} vertices", t[k], nv)));
        idx[k] = t[k];
      }
    } else {
      if (3 * i + 2 > 2147483647ull)
        return std::unexpected(CoacdError::input(
            fmt::format("generated triangle index {} does not fit into i32", 3 * i + 2)));
      for (int k = 0; k < 3; ++k) idx[k] = std::uint32_t(3 * i + k);
    }
    const double* a = &coords[3 * idx[0]];
    const double* b = &coords[3 * idx[1]];
    const double* c = &coords[3 * idx[2]];
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-24) continue;  // a NaN keeps the triangle
    for (std::uint32_t k : idx) indices.push_back(std::int32_t(k));
  }
  if (indices.empty())
    return std::unexpected(
        CoacdError::input("mesh has no valid triangles after filtering degenerate triangles"));
  auto view = build_mesh_view(coords, indices);
  if (!view) return std::unexpected(view.error());
  auto list = run_coacd(*view, config);
  if (!list) return std::unexpected(list.error());
  auto parts = parts_from_mesh_list(list->meshes_ptr, list->meshes_count);
  CoACD_freeMeshArray(*list);
  return parts;
}

std::expected<std::vector<ConvexPart>, std::string> decompose_for_bake(const MeshInput& mesh,
                                                                       const CoACDConfig& config) {
  auto parts = decompose_mesh(mesh, config);
  if (!parts) return std::unexpected("CoACD decomposition failed: " + parts.error().message());
  if (parts->empty()) return std::unexpected(std::string("CoACD produced no convex parts"));
  return std::move(*parts);
}

}  // namespace kavelune_coacd
