#pragma once
// The equality compile step: every connect, weld and joint equality of the
// scene resolved into EqualityModel, and the "equality" plug-in registered.

#include <expected>
#include <string_view>
#include <vector>

#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_equality {

struct EqualityConstraintsBuilder {
  static constexpr std::string_view kTypePath =
      "kavelune_equality::builder::EqualityConstraintsBuilder";
  // The plug-ins that must be built first, by type path.
  static std::vector<std::string_view> dependencies() {
    return {"kavelune_sites::builder::CompileSites",
            "zovizazu_ra::compile::linktree::CompileLinkTree"};
  }
  std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) const;
};

}  // namespace kavelune_equality
