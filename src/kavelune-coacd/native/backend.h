#pragma once
// kavelune-coacd: the one road from the system into the convex-decomposition
// library, the conversion of its output, and the offline bake.
//
// Design note
// -----------
// `decompose_mesh` prepares a triangle mesh (widened to double precision,
// indices checked, degenerate triangles dropped), checks every setting, and
// calls the library through its guarded entries while holding one
// process-wide mutex, which also holds the library's log level ("off",
// applied before every run). The returned mesh list is checked inside the
// lock, converted outside it, and released exactly once. The lock is a plain
// scoped std::mutex and the library is only reached through entries that
// catch everything, so no exception can leave it held or "poisoned".
// Nothing here logs or writes files.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"
#include "coacd-c-interface/coacd.h"

namespace kavelune_coacd {

using brevant_scene_descriptor::CoACDConfig;

struct CoacdError {
  enum class Kind : std::uint8_t {
    InvalidThreshold,
    InvalidPrepResolution,
    InvalidInput,
    InvalidOutput,
    LibraryException,
  };
  Kind kind = Kind::InvalidInput;
  double threshold = 0;      // InvalidThreshold
  std::int32_t value = 0;    // InvalidPrepResolution
  std::string message_text;  // the others

  static CoacdError input(std::string m) { return {Kind::InvalidInput, 0, 0, std::move(m)}; }
  static CoacdError output(std::string m) { return {Kind::InvalidOutput, 0, 0, std::move(m)}; }
  std::string message() const;
};

struct ConvexPart {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;  // all below the vertex count
};

// The library's input view over two lists the caller owns for the call.
struct CoacdMeshView {
  const double* vertices = nullptr;
  std::uint64_t vertex_count = 0;
  const std::int32_t* triangles = nullptr;
  std::uint64_t triangle_count = 0;
};

// A mesh as the back end reads it: positions and an optional triangle list
// (without one, consecutive position triples are the triangles).
struct MeshInput {
  std::span<const brevant_scene_descriptor::Vec3f> vertices;
  const std::vector<brevant_scene_descriptor::Vec3u>* triangles = nullptr;
};

std::expected<std::vector<ConvexPart>, CoacdError> decompose_mesh(const MeshInput& mesh,
                                                                  const CoACDConfig& config);
// "CoACD decomposition failed: ..." or "CoACD produced no convex parts".
std::expected<std::vector<ConvexPart>, std::string> decompose_for_bake(const MeshInput& mesh,
                                                                       const CoACDConfig& config);

std::expected<CoacdMeshView, CoacdError> build_mesh_view(std::span<const double> coordinates,
                                                         std::span<const std::int32_t> indices);

// Settings checks in their fixed order.
std::expected<void, CoacdError> check_settings(const CoACDConfig& config);

// Checks the settings and the view, runs the library under the lock and
// checks the returned list; the caller releases it with CoACD_freeMeshArray.
std::expected<CoACD_MeshList, CoacdError> run_coacd(const CoacdMeshView& view,
                                                    const CoACDConfig& config);

// The library's output records as parts; every index is checked against its
// own record's vertex count, and the first bad one ends the conversion.
std::expected<std::vector<ConvexPart>, CoacdError> parts_from_mesh_list(
    const CoACD_MeshData* meshes, std::uint64_t count);

}  // namespace kavelune_coacd
