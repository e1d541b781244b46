#pragma once
// The type paths of this library's stages, plug-ins and builder: the names
// under which they appear in stage graphs, plug-in sets and messages.

#include <string_view>

namespace kavelune_actuator::type_paths {

inline constexpr std::string_view kUpdateActivationEarly =
    "zozoruze_zorezedi::low::activation::UpdateActivationEarly";
inline constexpr std::string_view kUpdateActivation =
    "zozoruze_zorezedi::low::activation::UpdateActivation";
inline constexpr std::string_view kActuatorExplicitForce =
    "zozoruze_zorezedi::low::pipeline::ActuatorExplicitForcePlugin";
inline constexpr std::string_view kActuatorDamping =
    "zozoruze_zorezedi::low::pipeline::ActuatorDampingPlugin";
inline constexpr std::string_view kJointActuatorConstraint =
    "zozoruze_zorezedi::builtin::targets::joint::JointActuatorConstraintPlugin";
inline constexpr std::string_view kTendonActuatorConstraint =
    "zozoruze_zorezedi::builtin::targets::tendon::TendonActuatorConstraintPlugin";
inline constexpr std::string_view kActuatorModelBuilder =
    "zozoruze_zorezedi::builder::ActuatorModelBuilder";
inline constexpr std::string_view kTendonModelBuilder =
    "kavelune_tendon::builder::TendonModelBuilder";

}  // namespace kavelune_actuator::type_paths
