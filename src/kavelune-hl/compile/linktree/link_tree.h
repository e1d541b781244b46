#pragma once
// The link-tree compile: a World's body hierarchy becomes the ApparentModel
// and the core's LowPhyScene with their per-link tables.

#include <expected>
#include <string_view>
#include <vector>

#include "brevant-scene-descriptor/multibody/hierarchy.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"
#include "kavelune-hl/type_paths.h"

namespace kavelune_hl {

struct BuiltApparentModel {
  ApparentModel model;
  std::vector<LinkInertia> inertias;  // per apparent link, before merging
};

// The high-level model of a hierarchy: static geoms first, then each body's
// links depth first. Capsules, cylinders and planes lie along `axis`.
std::expected<BuiltApparentModel, CompileError> build_apparent_model(
    const bsd::Hierarchy& hierarchy, const MeshModelSet& meshes, std::uint64_t axis = 2);

// Each link's world pose at rest: its parent's composed with its local pose.
std::vector<Pose> compute_initial_link_world_poses(const ApparentModel& model);

// The compile plug-in. Needs MeshModelSet, Options and the height-field
// assets in the model set; inserts ApparentModel, ApparentLinkInertias,
// LowPhyScene, LinkInertias, InitialLinkWorldPoses, SubtreeModel,
// JointArmatures, JointFrictionLosses, PhysMaterials and
// InitialDofPositions, in that order, or nothing on an error.
struct CompileLinkTree {
  static constexpr std::string_view kTypePath = type_paths::kCompileLinkTree;
  // Registered through kCompileLinkTree (plugins.h), after the solver options.
  std::expected<void, CompileError> build(CompileContext& ctx) const;
};

}  // namespace kavelune_hl
