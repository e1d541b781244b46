#include "kavelune-python/layer/constraints_report.h"

#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"

namespace kavelune_python {
namespace {

TEST(ConstraintsReport, SwitchOfACompiledModel) {
  kavelune_core::AnySet model = kavelune_core::model::build_core_model_set();
  EXPECT_FALSE(component_mut_constraints_report_model(model).enabled);
  component_mut_constraints_report_model(model).enabled = true;
  EXPECT_TRUE(model.get<kavelune_core::model::ConstraintsReportModel>().enabled);
}

TEST(ConstraintsReport, MissingComponentIsFatal) {
  kavelune_core::AnySet empty;
  try {
    component_mut_constraints_report_model(empty);
    FAIL() << "expected a fatal error";
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(),
                 "Type not found: kavelune_core::pipeline::constraints::ConstraintsReportModel");
  }
}

}  // namespace
}  // namespace kavelune_python
