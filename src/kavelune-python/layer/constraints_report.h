#pragma once
// Mutable access to a compiled model's constraint-report switch, for the
// low-level model's setter. A model without the component is a broken
// invariant (fatal "Type not found: ...").

#include "kavelune-core/anyset.h"
#include "kavelune-core/model/core_sets.h"

namespace kavelune_python {

inline kavelune_core::model::ConstraintsReportModel& component_mut_constraints_report_model(
    kavelune_core::AnySet& model) {
  return model.get_mut<kavelune_core::model::ConstraintsReportModel>();
}

}  // namespace kavelune_python
