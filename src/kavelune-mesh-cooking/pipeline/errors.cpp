#include "kavelune-mesh-cooking/pipeline/errors.h"

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavel-utils/fill_template.h"
#include "kavel-utils/text.h"

namespace kavelune_mesh_cooking {
namespace {

using K = MeshCookingError::Kind;
struct Row {
  K kind;
  const char* templ;
};
constexpr Row kMessages[] = {
    {K::SourceNotRegistered, "mesh source {} was not registered in MeshCookingBuilder"},
    {K::ConflictingCookingConfig, "mesh source {} was registered with conflicting cooking config"},
    {K::Canonicalize, "failed to canonicalize mesh source {} submesh {}: {}"},
    {K::InvalidCookedHulls, "invalid cooked convex hulls for mesh id {}: {}"},
    {K::NonFiniteMeshScale, "mesh source {} uses non-finite mesh scale {}"},
    {K::IncompatibleConvexPath,
     "mesh geom {} references mesh source {} whose default collision cooking policy {} does not "
     "provide a compatible convex path"},
    {K::SingleConvexFallback, "failed to build single convex fallback for cooked mesh {}: {}"},
    {K::SdfOctreeCooking, "failed to cook SDF octree for mesh {}: {}"},
};

}  // namespace

std::string MeshCookingError::message() const {
  const char* t = "";
  for (const Row& r : kMessages)
    if (r.kind == kind) t = r.templ;
  const std::string q = kavel_utils::debug_string(name);
  using kavel_utils::fill_template;
  switch (kind) {
    case K::SourceNotRegistered:
    case K::ConflictingCookingConfig:
      return fill_template(t, {q});
    case K::Canonicalize:
      return fill_template(t, {q, kavel_utils::debug_string(submesh), message_text});
    case K::InvalidCookedHulls:
      return fill_template(t, {std::to_string(canonical_id), message_text});
    case K::NonFiniteMeshScale:
      return fill_template(t, {q, brevant_scene_descriptor::debug_text(scale)});
    case K::IncompatibleConvexPath:
      return fill_template(t, {brevant_scene_descriptor::debug_text(shape), q,
                               brevant_scene_descriptor::debug_text(policy)});
    case K::SingleConvexFallback:
    case K::SdfOctreeCooking:
      return fill_template(t, {q, message_text});
  }
  return {};
}

}  // namespace kavelune_mesh_cooking
