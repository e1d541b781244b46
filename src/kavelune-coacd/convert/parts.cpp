#include <fmt/format.h>

#include "kavelune-coacd/native/backend.h"

namespace kavelune_coacd {

std::expected<std::vector<ConvexPart>, CoacdError> parts_from_mesh_list(
    const CoACD_MeshData* meshes, std::uint64_t count) {
  std::vector<ConvexPart> parts;
  if (count > 0 && !meshes)
    return std::unexpected(CoacdError::output("meshes_count > 0 but meshes_ptr is null"));
  parts.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const CoACD_MeshData& m = meshes[k];
    ConvexPart part;
    if (m.vertices_count > 0 && m.vertices_ptr) {
      part.vertices.resize(m.vertices_count);
      for (std::uint64_t i = 0; i < m.vertices_count; ++i)
        part.vertices[i] = {m.vertices_ptr[3 * i], m.vertices_ptr[3 * i + 1],
                            m.vertices_ptr[3 * i + 2]};
    }
    const std::uint64_t n = part.vertices.size();
    if (m.triangles_count > 0 && m.triangles_ptr) {
      part.triangles.resize(m.triangles_count);
      for (std::uint64_t j = 0; j < m.triangles_count; ++j) {
        for (int c = 0; c < 3; ++c) {
          const int idx = m.triangles_ptr[3 * j + c];
          if (idx < 0)
            return std::unexpected(
                CoacdError::output(fmt::format("CoACD returned negative index {}", idx)));
          if (std::uint64_t(idx) >= n)
            return std::unexpected(CoacdError::output(fmt::format(
                "CoACD returned triangle index {} out of bounds for {} vertices", idx, n)));
          part.triangles[j][c] = std::uint32_t(idx);
        }
      }
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace kavelune_coacd
