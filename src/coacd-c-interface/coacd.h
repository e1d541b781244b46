#pragma once
// coacd-c-interface: the C interface of the convex-decomposition library.
//
// Design note
// -----------
// Three functions are exported for outside programs that load the Python
// module (`ctypes.CDLL(kavelune.__file__)`): CoACD_run, CoACD_freeMeshArray
// and CoACD_setLogLevel. They report failure by throwing std::runtime_error,
// as the library always has; the system itself never calls them directly
// but through the guarded entries below, which turn every exception into a
// malloc'ed message, so no exception crosses into the rest of the system.
//
// CoACD_run checks its input before reading it (null pointers, counts, and
// every triangle index against the vertex count): outside callers are not
// trusted. The decomposition itself is the convex-decomposer library, driven
// in its normalised frame (see driver.cpp); the driver logs through a logger
// of its own whose level CoACD_setLogLevel sets for the whole process.

#include <cstdint>

#define COACD_EXPORT __attribute__((visibility("default")))
#define COACD_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

struct CoACD_MeshData {
  double* vertices_ptr;  // 3 per vertex
  std::uint64_t vertices_count;
  int* triangles_ptr;  // 3 per triangle
  std::uint64_t triangles_count;
};

struct CoACD_MeshList {
  CoACD_MeshData* meshes_ptr;
  std::uint64_t meshes_count;
};

struct CoACD_RunResult {
  CoACD_MeshData* meshes_ptr;
  std::uint64_t meshes_count;
  char* error_message;  // null on success
};

COACD_EXPORT CoACD_MeshList CoACD_run(const CoACD_MeshData* input, double threshold,
                                      int max_convex_hull, int preprocess_mode, int prep_resolution,
                                      int sample_resolution, int mcts_nodes, int mcts_iteration,
                                      int mcts_max_depth, bool pca, bool merge, bool decimate,
                                      int max_ch_vertex, bool extrude, double extrude_margin,
                                      int apx_mode, unsigned int seed, bool real_metric);
COACD_EXPORT void CoACD_freeMeshArray(CoACD_MeshList list);
COACD_EXPORT void CoACD_setLogLevel(const char* level);

COACD_HIDDEN CoACD_RunResult CoACD_runGuarded(
    const CoACD_MeshData* input, double threshold, int max_convex_hull, int preprocess_mode,
    int prep_resolution, int sample_resolution, int mcts_nodes, int mcts_iteration,
    int mcts_max_depth, bool pca, bool merge, bool decimate, int max_ch_vertex, bool extrude,
    double extrude_margin, int apx_mode, unsigned int seed, bool real_metric);
COACD_HIDDEN char* CoACD_setLogLevelGuarded(const char* level);
COACD_HIDDEN void CoACD_freeErrorMessage(char* message);

}  // extern "C"

namespace coacd_c_interface {

// The message handed out when a message copy cannot be allocated; never freed.
extern const char* const kAllocationFailureMessage;

}  // namespace coacd_c_interface
