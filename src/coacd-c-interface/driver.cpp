#include "coacd-c-interface/driver.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace coacd_c_interface {

std::shared_ptr<spdlog::logger>& coacd_logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>(
        "CoACD", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    l->set_level(spdlog::level::off);
    return l;
  }();
  return logger;
}

std::vector<convex_decomposer::TriMesh> decompose_mesh(convex_decomposer::TriMesh mesh,
                                                       const DriverParams& p) {
  auto& log = coacd_logger();
  log->info("threshold               {}", p.threshold);
  log->info("max # convex hull       {}", p.max_convex_hull);
  log->info("preprocess mode         {}", p.preprocess_mode);
  log->info("preprocess resolution   {}", p.prep_resolution);
  log->info("pca                     {}", p.pca);
  log->info("mcts max depth          {}", p.mcts_max_depth);
  log->info("mcts nodes              {}", p.mcts_nodes);
  log->info("mcts iterations         {}", p.mcts_iteration);
  log->info("merge                   {}", p.merge);
  log->info("decimate                {}", p.decimate);
  log->info("max_ch_vertex           {}", p.max_ch_vertex);
  log->info("extrude                 {}", p.extrude);
  log->info("extrude margin          {}", p.extrude_margin);
  log->info("approximate mode        {}", p.apx_mode);
  log->info("seed                    {}", p.seed);

  if (!p.real_metric && p.threshold > 1.0)
    throw std::runtime_error("CoACD threshold > 1 (should be 0-1).");
  if (p.prep_resolution > 1000)
    throw std::runtime_error(
        "CoACD prep resolution > 1000, this is probably a bug (should be 30-100).");
  if (p.prep_resolution < 5)
    throw std::runtime_error(
        "CoACD prep resolution < 5, this is probably a bug (should be 20-100).");

  convex_decomposer::Params params;
  params.threshold = p.threshold;
  params.max_convex_hull = p.max_convex_hull;
  params.sample_resolution = p.sample_resolution;
  params.mcts_nodes = p.mcts_nodes;
  params.mcts_iteration = p.mcts_iteration;
  params.mcts_max_depth = p.mcts_max_depth;
  params.merge = p.merge;
  params.decimate = p.decimate;
  params.max_ch_vertex = p.max_ch_vertex;
  params.extrude = p.extrude;
  params.extrude_margin = p.extrude_margin;
  params.box_mode = p.apx_mode == "box";
  params.seed = p.seed;

  const std::array<double, 6> box = convex_decomposer::normalize(mesh);
  const double length = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  const double center[3] = {(box[0] + box[1]) * 0.5, (box[2] + box[3]) * 0.5,
                            (box[4] + box[5]) * 0.5};
  if (p.real_metric) {
    params.threshold = p.threshold * 2.0 / length * 0.8;
    log->info("Real metric mode: mesh max length = {:.2f} cm", length * 100);
    log->info("Real metric mode: error threshold = {:.2f} cm", p.threshold * 100);
    log->info("Real metric mode: threshold {:.4f} cm (real) -> {:.4f} (normalized)",
              p.threshold * 100, params.threshold);
  }
  if (p.preprocess_mode == "auto") {
    const bool manifold = convex_decomposer::is_manifold(mesh);
    log->info("Mesh Manifoldness: {}", manifold);
    if (!manifold) mesh = convex_decomposer::manifold_preprocess(mesh, p.prep_resolution);
  } else if (p.preprocess_mode == "on") {
    mesh = convex_decomposer::manifold_preprocess(mesh, p.prep_resolution);
  }
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (p.pca) rotation = convex_decomposer::pca_align(mesh);

  std::vector<convex_decomposer::TriMesh> parts = convex_decomposer::decompose(mesh, params);
  const double s = length > 0 ? length / 2.0 : 1.0;
  for (convex_decomposer::TriMesh& part : parts) {
    convex_decomposer::pca_restore(part, rotation);
    for (auto& v : part.vertices)
      for (int a = 0; a < 3; ++a) v[a] = v[a] * s + center[a];
  }
  return parts;
}

}  // namespace coacd_c_interface
