#pragma once
// The tendon compile step: the scene's joint tendons become TendonModel and
// ApparentTendonModel; with any tendon, the kinematics stage and the three
// tendon plug-ins join the step.

#include <expected>
#include <string_view>
#include <vector>

#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_tendon {

struct TendonModelBuilder {
  static constexpr std::string_view kTypePath = "kavelune_tendon::builder::TendonModelBuilder";
  // The plug-ins that must be built first, by type path.
  static std::vector<std::string_view> dependencies() {
    return {"zovizazu_ra::compile::linktree::CompileLinkTree"};
  }
  std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) const;
};

}  // namespace kavelune_tendon
