#pragma once
// The decomposition driver behind CoACD_run, and the library's logger.

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "convex-decomposer/decomposer.h"

namespace coacd_c_interface {

// Created on first use, level "off" until set; writes to stderr.
std::shared_ptr<spdlog::logger>& coacd_logger();

struct DriverParams {
  double threshold = 0.1;
  int max_convex_hull = -1;
  std::string preprocess_mode = "auto";  // "auto", "on", "off"
  int prep_resolution = 50;
  int sample_resolution = 2000;
  int mcts_nodes = 20;
  int mcts_iteration = 5;
  int mcts_max_depth = 1;
  bool pca = false;
  bool merge = false;
  bool decimate = false;
  int max_ch_vertex = 256;
  bool extrude = false;
  double extrude_margin = 0.01;
  std::string apx_mode = "ch";  // "ch", "box"
  unsigned seed = 0;
  bool real_metric = false;
};

// Logs the parameters, checks them, decomposes in the normalised frame and
// returns the parts in the input's frame. Throws std::runtime_error.
std::vector<convex_decomposer::TriMesh> decompose_mesh(convex_decomposer::TriMesh mesh,
                                                       const DriverParams& params);

}  // namespace coacd_c_interface
