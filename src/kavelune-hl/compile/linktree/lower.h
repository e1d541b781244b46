#pragma once
// Lowering of the merged link tree into the core's low-level scene.
//
// Every low-level link has exactly one joint: an apparent link with n joints
// becomes a chain of n low-level links of which only the last carries its
// inertia and colliders, a floating base becomes a translation link and a
// rotation link, a mocap body a mocap entry, and merged links nothing of
// their own. Each geom's material is appended and, when it collides, its
// colliders are added to the link or mocap entry carrying it. The apparent
// model receives its link frames, low-level joint indices and geom/collider
// tables.

#include <expected>

#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene_builder.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/compile/linktree/merge.h"
#include "kavelune-hl/model/mesh_model_set.h"

namespace kavelune_hl {

struct LoweringInput {
  std::uint64_t shape_axis = 2;
  const MeshModelSet& meshes;
  const kavelune_core::model::HFieldAssets& hfields;
  const CompileContext* cooked = nullptr;  // the cooked mesh tables; none: no mesh geoms
};

// Lowers `merged` (consumed) into a built scene and completes `model`.
// Scene faults are compile failures (CompileFailure).
kavelune_core::model::BuiltScene lower_link_tree(ApparentModel& model, MergeOutput merged,
                                                 const LoweringInput& input);

// A scene material as the contact pipeline reads it.
kavelune_core::model::PhysMaterial lower_material(const bsd::PhysicsMaterial& m);
kavelune_core::model::ForceDesc lower_force_model(const bsd::ConstraintForceModel& m);

}  // namespace kavelune_hl
