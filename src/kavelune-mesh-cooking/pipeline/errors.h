#pragma once
// The error of the mesh-cooking pipeline; each variant renders as its own
// message (one table of templates).

#include <cstdint>
#include <string>

#include "brevant-scene-descriptor/mesh.h"
#include "brevant-scene-descriptor/multibody/geom.h"

namespace kavelune_mesh_cooking {

struct MeshCookingError {
  enum class Kind : std::uint8_t {
    SourceNotRegistered,
    ConflictingCookingConfig,
    Canonicalize,
    InvalidCookedHulls,
    NonFiniteMeshScale,
    IncompatibleConvexPath,
    SingleConvexFallback,
    SdfOctreeCooking,
  };
  Kind kind = Kind::SourceNotRegistered;
  std::string name;     // source name, or mesh name for the two cooking failures
  std::string submesh;  // Canonicalize
  std::string message_text;
  std::uint64_t canonical_id = 0;                              // InvalidCookedHulls
  brevant_scene_descriptor::Vec3f scale;                       // NonFiniteMeshScale
  brevant_scene_descriptor::MeshCollisionCookPolicy policy{};  // IncompatibleConvexPath
  brevant_scene_descriptor::ShapeType shape{};                 // IncompatibleConvexPath

  static MeshCookingError make(Kind kind, std::string name, std::string message_text = {}) {
    MeshCookingError e;
    e.kind = kind;
    e.name = std::move(name);
    e.message_text = std::move(message_text);
    return e;
  }
  std::string message() const;
};

}  // namespace kavelune_mesh_cooking
