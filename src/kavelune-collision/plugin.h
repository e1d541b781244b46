#pragma once
// The "contact" constraint plug-in: joins the articulations of touching
// links into one island, builds the contact rows of a step and keeps the
// solved impulses per contact feature as the next step's warm starts (and
// the input of the contact forces). Stateless; every world's state is in its
// ContactData.

#include <string_view>

#include "kavelune-collision/type_paths.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/pipeline/plugins.h"

namespace kavelune_collision {

struct ContactConstraintPlugin final
    : kavelune_core::pipeline::PluginOf<ContactConstraintPlugin,
                                        kavelune_core::pipeline::ConstraintPlugin> {
  static constexpr std::string_view kTypePath = type_paths::kContactConstraintPlugin;
  std::string_view name() const override { return "contact"; }
  // False when the options disable constraints or contacts.
  bool enabled(const kavelune_core::AnySet& model) const override;
  void prepare(kavelune_core::UnionContext& ctx) const override;
  void push_constraints(kavelune_core::PushContext& ctx) const override;
  void after_solve(kavelune_core::AfterSolveContext& ctx) const override;
};

}  // namespace kavelune_collision
