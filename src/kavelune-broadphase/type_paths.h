#pragma once
// The type path of every component, stage and plug-in set of this library,
// in one table: messages quote these texts literally (they are never derived
// from C++ names), and a type's identity is the hash of its path.

#include <string_view>

namespace kavelune_broadphase::type_paths {

inline constexpr std::string_view kColliderGeomTable =
    "kavelune_broadphase::impls::model::ColliderGeomTable";
inline constexpr std::string_view kBroadPhaseAlgorithm =
    "kavelune_broadphase::impls::model::BroadPhaseAlgorithm";
inline constexpr std::string_view kBroadPhaseModel =
    "kavelune_broadphase::impls::model::BroadPhaseModel";
inline constexpr std::string_view kBroadPhase = "kavelune_broadphase::impls::plugin::BroadPhase";
inline constexpr std::string_view kBroadPhaseReportStage =
    "kavelune_broadphase::impls::plugin::BroadPhaseReportStage";
inline constexpr std::string_view kBroadPhasePairs =
    "kavelune_broadphase::impls::data::BroadPhasePairs";
inline constexpr std::string_view kBroadPhaseWorkspace =
    "kavelune_broadphase::impls::data::BroadPhaseWorkspace";
inline constexpr std::string_view kBroadPhaseWorldShapes =
    "kavelune_broadphase::impls::data::BroadPhaseWorldShapes";

}  // namespace kavelune_broadphase::type_paths
