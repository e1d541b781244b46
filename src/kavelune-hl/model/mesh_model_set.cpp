#include "kavelune-hl/model/mesh_model_set.h"

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

namespace kavelune_hl {

std::expected<MeshAssetView, std::string> MeshModelSet::find_by_name(std::string_view name) const {
  auto it = sources.find(std::string(name));
  if (it == sources.end()) {
    std::string text = "mesh asset ";
    kavel_utils::append_debug_str(text, name);
    text += " not loaded";
    return std::unexpected(std::move(text));
  }
  return MeshAssetView{&it->second, this};
}

MeshWithMaterial MeshModelSet::find_material(const MeshAssetView& view,
                                             const std::optional<std::string>& material_name) {
  MeshWithMaterial out{view.source, view.set, material_name, nullptr};
  if (material_name) {
    auto it = view.set->materials.find(*material_name);
    if (it == view.set->materials.end()) {
      kavel_utils::fatal("material {} is referenced but not defined", *material_name);
    }
    out.material = &it->second;
  }
  return out;
}

const CanonicalMesh& MeshModelSet::canonical(std::uint64_t id) const {
  kavel_utils::check_index(id, canonical_meshes.size(), "canonical mesh id");
  return canonical_meshes[id];
}

}  // namespace kavelune_hl
