#pragma once
// Gravity compensation: a link with factor c > 0 (scene field `gravcomp`)
// feels an upward force cancelling c of its weight, applied at its centre
// of mass. The plug-in adds no component; it places one stage into the step
// graph, after forward kinematics and before the inertia and bias forces,
// only when some link has a positive factor, so other models pay nothing.
// Once the stage exists every link with a nonzero factor is compensated,
// negative factors adding weight.
//
// Masses and centres of mass are read through the world's inertia overrides,
// so a world whose link mass was changed is held by its own weight.

#include <string_view>

#include "kavelune-core/stage.h"
#include "kavelune-hl/compile/registry.h"

namespace kavelune {

struct ComputeGravityCompensation final : kavelune_core::StageOf<ComputeGravityCompensation> {
  static constexpr std::string_view kTypePath =
      "kavelune::plugins::gravcomp::ComputeGravityCompensation";
  void run(kavelune_core::RunContext& ctx) const override;
};

// Whether any apparent link of the model has a factor above 0.
bool wants_gravity_compensation(const kavelune_core::AnySet& model);

std::expected<void, kavelune_hl::CompileError> build_gravity_compensation(
    kavelune_hl::CompileContext& ctx);

}  // namespace kavelune
