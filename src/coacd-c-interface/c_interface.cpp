#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "coacd-c-interface/coacd.h"
#include "coacd-c-interface/driver.h"

namespace coacd_c_interface {

const char* const kAllocationFailureMessage = "failed to allocate CoACD error message";

namespace {

[[noreturn]] void fail(const std::string& text) {
  throw std::runtime_error(text);
}

// Outside callers are not trusted: everything CoACD_run reads is checked
// first, with the texts the system's own back end uses for the same checks.
void check_input(const CoACD_MeshData* in) {
  if (!in) fail("input mesh is null");
  constexpr std::uint64_t flat_limit = std::numeric_limits<std::size_t>::max() / 3;
  if (in->vertices_count > flat_limit) fail("vertices_count is too large to form a flat slice");
  if (in->triangles_count > flat_limit) fail("triangles_count is too large to form a flat slice");
  if (in->vertices_count > 0 && !in->vertices_ptr)
    fail("vertices_count > 0 but vertices_ptr is null");
  if (in->triangles_count > 0 && !in->triangles_ptr)
    fail("triangles_count > 0 but triangles_ptr is null");
  if (in->vertices_count == 0) fail("mesh must contain at least one vertex");
  if (in->triangles_count == 0) fail("mesh must contain at least one triangle");
  for (std::uint64_t i = 0; i < 3 * in->triangles_count; ++i) {
    const int idx = in->triangles_ptr[i];
    if (idx < 0) fail(fmt::format("triangle index {} is negative", idx));
    if (std::uint64_t(idx) >= in->vertices_count)
      fail(fmt::format("triangle index {} is out of bounds for {} vertices", idx,
                       in->vertices_count));
  }
}

char* copy_error_message(const char* text) {
  if (!text) text = "unknown C++ exception in CoACD";
  const std::size_t n = std::strlen(text) + 1;
  char* out = static_cast<char*>(std::malloc(n));
  if (!out) return const_cast<char*>(kAllocationFailureMessage);
  std::memcpy(out, text, n);
  return out;
}

}  // namespace
}  // namespace coacd_c_interface

using namespace coacd_c_interface;

extern "C" {

CoACD_MeshList CoACD_run(const CoACD_MeshData* input, double threshold, int max_convex_hull,
                         int preprocess_mode, int prep_resolution, int sample_resolution,
                         int mcts_nodes, int mcts_iteration, int mcts_max_depth, bool pca,
                         bool merge, bool decimate, int max_ch_vertex, bool extrude,
                         double extrude_margin, int apx_mode, unsigned int seed, bool real_metric) {
  check_input(input);
  convex_decomposer::TriMesh mesh;
  mesh.vertices.resize(input->vertices_count);
  for (std::uint64_t i = 0; i < input->vertices_count; ++i)
    mesh.vertices[i] = {input->vertices_ptr[3 * i], input->vertices_ptr[3 * i + 1],
                        input->vertices_ptr[3 * i + 2]};
  mesh.triangles.resize(input->triangles_count);
  for (std::uint64_t j = 0; j < input->triangles_count; ++j)
    mesh.triangles[j] = {input->triangles_ptr[3 * j], input->triangles_ptr[3 * j + 1],
                         input->triangles_ptr[3 * j + 2]};

  DriverParams p;
  p.preprocess_mode = preprocess_mode == 1 ? "on" : preprocess_mode == 2 ? "off" : "auto";
  if (apx_mode == 0) {
    p.apx_mode = "ch";
  } else if (apx_mode == 1) {
    p.apx_mode = "box";
  } else {
    fail("invalid approximation mode " + std::to_string(apx_mode));
  }
  p.threshold = threshold;
  p.max_convex_hull = max_convex_hull;
  p.prep_resolution = prep_resolution;
  p.sample_resolution = sample_resolution;
  p.mcts_nodes = mcts_nodes;
  p.mcts_iteration = mcts_iteration;
  p.mcts_max_depth = mcts_max_depth;
  p.pca = pca;
  p.merge = merge;
  p.decimate = decimate;
  p.max_ch_vertex = max_ch_vertex;
  p.extrude = extrude;
  p.extrude_margin = extrude_margin;
  p.seed = seed;
  p.real_metric = real_metric;
  const std::vector<convex_decomposer::TriMesh> parts = decompose_mesh(std::move(mesh), p);

  // Everything is allocated before it is filled, and released again if an
  // allocation fails half way.
  CoACD_MeshList out{new CoACD_MeshData[parts.size()](), parts.size()};
  try {
    for (std::size_t k = 0; k < parts.size(); ++k) {
      CoACD_MeshData& m = out.meshes_ptr[k];
      m.vertices_ptr = new double[3 * parts[k].vertices.size()];
      m.vertices_count = parts[k].vertices.size();
      m.triangles_ptr = new int[3 * parts[k].triangles.size()];
      m.triangles_count = parts[k].triangles.size();
      for (std::size_t i = 0; i < parts[k].vertices.size(); ++i)
        for (int a = 0; a < 3; ++a) m.vertices_ptr[3 * i + a] = parts[k].vertices[i][a];
      for (std::size_t j = 0; j < parts[k].triangles.size(); ++j)
        for (int a = 0; a < 3; ++a) m.triangles_ptr[3 * j + a] = parts[k].triangles[j][a];
    }
  } catch (...) {
    CoACD_freeMeshArray(out);
    throw;
  }
  return out;
}

void CoACD_freeMeshArray(CoACD_MeshList list) {
  if (!list.meshes_ptr) return;
  for (std::uint64_t k = 0; k < list.meshes_count; ++k) {
    CoACD_MeshData& m = list.meshes_ptr[k];
    delete[] m.vertices_ptr;
    m.vertices_ptr = nullptr;
    m.vertices_count = 0;
    delete[] m.triangles_ptr;
    m.triangles_ptr = nullptr;
    m.triangles_count = 0;
  }
  delete[] list.meshes_ptr;
}

void CoACD_setLogLevel(const char* level) {
  if (!level) fail("invalid log level (null)");
  const std::string_view name(level);
  struct Row {
    const char* name;
    spdlog::level::level_enum level;
  };
  static const Row rows[] = {
      {"off", spdlog::level::off},      {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},    {"warn", spdlog::level::warn},
      {"warning", spdlog::level::warn}, {"error", spdlog::level::err},
      {"err", spdlog::level::err},      {"critical", spdlog::level::critical}};
  for (const Row& r : rows) {
    if (name == r.name) {
      coacd_logger()->set_level(r.level);
      return;
    }
  }
  fail("invalid log level " + std::string(name));
}

CoACD_RunResult CoACD_runGuarded(const CoACD_MeshData* input, double threshold, int max_convex_hull,
                                 int preprocess_mode, int prep_resolution, int sample_resolution,
                                 int mcts_nodes, int mcts_iteration, int mcts_max_depth, bool pca,
                                 bool merge, bool decimate, int max_ch_vertex, bool extrude,
                                 double extrude_margin, int apx_mode, unsigned int seed,
                                 bool real_metric) {
  try {
    const CoACD_MeshList list =
        CoACD_run(input, threshold, max_convex_hull, preprocess_mode, prep_resolution,
                  sample_resolution, mcts_nodes, mcts_iteration, mcts_max_depth, pca, merge,
                  decimate, max_ch_vertex, extrude, extrude_margin, apx_mode, seed, real_metric);
    return {list.meshes_ptr, list.meshes_count, nullptr};
  } catch (const std::exception& e) {
    return {nullptr, 0, copy_error_message(e.what())};
  } catch (...) {
    return {nullptr, 0, copy_error_message("unknown C++ exception in CoACD_run")};
  }
}

char* CoACD_setLogLevelGuarded(const char* level) {
  try {
    CoACD_setLogLevel(level);
    return nullptr;
  } catch (const std::exception& e) {
    return copy_error_message(e.what());
  } catch (...) {
    return copy_error_message("unknown C++ exception in CoACD_setLogLevel");
  }
}

void CoACD_freeErrorMessage(char* message) {
  if (message && message != kAllocationFailureMessage) std::free(message);
}

}  // extern "C"
