#pragma once
// The equality plug-in: bilateral rows for every active connect (3), weld
// (6) and joint equality (1), in that order, softened by each constraint's
// impedance spring; impulses go back into the world's row slots.

#include <string_view>

#include "kavelune-core/constraint/row_info.h"
#include "kavelune-core/model/constraint.h"
#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-equality/low/model.h"

namespace kavelune_equality {

namespace kp = kavelune_core::pipeline;

// Row parameters for error a, error rate b and step dt.
kavelune_core::EqualityRowInfo soft_params(const kavelune_core::model::ForceDesc& force, Real a,
                                           Real b, Real dt);

struct EqualityConstraintPlugin final
    : kp::PluginOf<EqualityConstraintPlugin, kp::ConstraintPlugin> {
  static constexpr std::string_view kTypePath =
      "kavelune_equality::low::constraint::EqualityConstraintPlugin";
  std::string_view name() const override { return "equality"; }
  bool enabled(const kavelune_core::AnySet& model) const override;
  void prepare(kp::UnionContext& ctx) const override;
  void push_constraints(kp::PushContext& ctx) const override;
  void after_solve(kp::AfterSolveContext& ctx) const override;
};

}  // namespace kavelune_equality
