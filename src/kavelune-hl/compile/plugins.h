#pragma once
// The high-level compile plug-ins besides the link tree, and the model
// components they build:
//
//   CompileSolverOptions            Options from the scene's simulation options
//   CompileRuntimeConvexHullIndex   the box of every cooked hull, by hull id
//   CompileRuntimeSdfOctreeBounds   the box of every cooked SDF octree, by id
//   CompileWorldBound               a box around the model at rest
//   CompileKeyFrames                the scene's keyframes with a name table
//
// The link tree also stores InitialDofPositions, from which every new world
// takes its joint positions.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brevant-scene-descriptor/keyframe.h"
#include "brevant-scene-descriptor/physics.h"
#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/compile/registry.h"

namespace kavelune_hl {

namespace plugin_paths {
inline constexpr std::string_view kSolverOptions =
    "zovizazu_ra::compile::options::CompileSolverOptions";
inline constexpr std::string_view kLinkTree = "zovizazu_ra::compile::linktree::CompileLinkTree";
inline constexpr std::string_view kConvexHullIndex =
    "zovizazu_ra::compile::convex::CompileRuntimeConvexHullIndex";
inline constexpr std::string_view kSdfOctreeBounds =
    "zovizazu_ra::compile::sdf::CompileRuntimeSdfOctreeBounds";
inline constexpr std::string_view kWorldBound =
    "zovizazu_ra::compile::worldbound::CompileWorldBound";
inline constexpr std::string_view kKeyFrames = "zovizazu_ra::compile::linktree::CompileKeyFrames";
}  // namespace plugin_paths

// The table rows, one per plug-in.
extern const PluginDescriptor kCompileSolverOptions;
extern const PluginDescriptor kCompileLinkTree;
extern const PluginDescriptor kCompileRuntimeConvexHullIndex;
extern const PluginDescriptor kCompileRuntimeSdfOctreeBounds;
extern const PluginDescriptor kCompileWorldBound;
extern const PluginDescriptor kCompileKeyFrames;

// The core's Options of a scene: gravity (-0, -0, -9.81) when none is given;
// solver PGS 0, PGSIMPR 1, Newton 3.
kavelune_core::model::Options solver_options(const brevant_scene_descriptor::SimulateOption& s);

// The cooked boxes of one kind into their runtime component: inserted the
// first time, the list replaced (ModelUid kept) when the set has one.
void build_runtime_convex_hull_index(CompileContext& ctx);
void build_runtime_sdf_octree_bounds(CompileContext& ctx);

struct WorldBound {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::WorldBound";
  std::array<float, 3> min{};
  std::array<float, 3> max{};
};

// Needs ApparentModel, LowPhyScene, InitialLinkWorldPoses and the runtime
// boxes in `model`.
WorldBound compute_world_bound(const kavelune_core::AnySet& model,
                               const brevant_scene_descriptor::SceneStatistic& statistic);

struct KeyFrames {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::keyframe::KeyFrames";
  std::vector<brevant_scene_descriptor::Keyframe> keyframes;
  std::unordered_map<std::string, std::size_t> names;  // a later duplicate wins
};

// Every joint at its reference and every floating base at its authored pose,
// in the low-level scene's coordinate order. Ball joints stay at identity.
std::vector<kavel_utils::Real> compute_init_dof_pos(const kavelune_core::AnySet& model);

// compute_init_dof_pos of the model, kept so that every new world starts
// there (the component hands new_world_data its DofKinematics).
struct InitialDofPositions {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::InitialDofPositions";
  std::vector<kavel_utils::Real> dof_pos;
  void world_data_for(const kavelune_core::AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;
};

}  // namespace kavelune_hl
