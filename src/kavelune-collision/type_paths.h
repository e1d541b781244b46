#pragma once
// The type path of every component, stage and plug-in set of this library,
// in one table: messages quote these texts literally (they are never derived
// from C++ names), and a type's identity is the hash of its path.

#include <string_view>

namespace kavelune_collision::type_paths {

inline constexpr std::string_view kContactData = "kavelune_collision::low::data::ContactData";
inline constexpr std::string_view kContactPipelineData =
    "kavelune_collision::low::data::ContactPipelineData";
inline constexpr std::string_view kCollisionStage = "kavelune_collision::plugin::CollisionStage";
inline constexpr std::string_view kComputeContactForces =
    "kavelune_collision::low::force::ComputeContactForces";
inline constexpr std::string_view kComplexLowCollisionShapes =
    "kavelune_collision::low::model::ComplexLowCollisionShapes";
inline constexpr std::string_view kCollisionOptions = "zovizazu_ra::model::CollisionOptions";
inline constexpr std::string_view kContactModel = "kavelune_collision::low::model::ContactModel";
inline constexpr std::string_view kContactConstraintPlugin =
    "kavelune_collision::plugin::ContactConstraintPlugin";
inline constexpr std::string_view kContactReport = "kavelune_collision::low::report::ContactReport";
inline constexpr std::string_view kContactReportStage =
    "kavelune_collision::low::report::ContactReportStage";

}  // namespace kavelune_collision::type_paths
