#include "kavelune-mesh-cooking/pipeline/source_key.h"

#include "kavel-utils/utf8.h"

namespace kavelune_mesh_cooking {

bool MeshSourceKey::operator==(const MeshSourceKey& o) const {
  if (kind != o.kind || submesh != o.submesh) return false;
  return kind == Kind::Path ? path == o.path : memory_name == o.memory_name;
}

std::string MeshSourceKey::text() const {
  std::string out =
      kind == Kind::Path ? kavel_utils::utf8_lossy(path.native()) : "memory:" + memory_name;
  if (submesh) {
    out += '#';
    out += *submesh;
  }
  return out;
}

std::size_t MeshSourceKeyHash::operator()(const MeshSourceKey& k) const {
  // hash_value agrees with path equality (element-wise).
  std::size_t h = k.kind == MeshSourceKey::Kind::Path ? std::filesystem::hash_value(k.path)
                                                      : std::hash<std::string>{}(k.memory_name);
  h ^= (k.submesh ? std::hash<std::string>{}(*k.submesh) + 1 : 0) * 0x9e3779b97f4a7c15ull;
  return h * 0xff51afd7ed558ccdull + static_cast<std::size_t>(k.kind);
}

}  // namespace kavelune_mesh_cooking
