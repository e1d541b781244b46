#pragma once
// The actuator compile step: the scene's actuators become LowActuatorModel,
// LowActuatorMutableParamsSet, ApparentActuatorSet and Body2Actuators; the
// actuator plug-ins join the model's plug-in sets and the activation stages
// the step graph. Each actuator goes to the first target kind that accepts
// it (joint, tendon, adhesion); one no kind accepts is logged and left out.

#include <expected>
#include <string_view>
#include <vector>

#include "kavelune-actuator/type_paths.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_actuator {

struct ActuatorModelBuilder {
  static constexpr std::string_view kTypePath = type_paths::kActuatorModelBuilder;
  // The plug-ins that must be built first, by type path.
  static std::vector<std::string_view> dependencies() { return {type_paths::kTendonModelBuilder}; }
  std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) const;
};

}  // namespace kavelune_actuator
