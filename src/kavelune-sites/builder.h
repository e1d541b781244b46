#pragma once
// The site compile step: SiteModel from the scene's hierarchy.

#include <expected>
#include <string_view>
#include <vector>

#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_sites {

struct CompileSites {
  static constexpr std::string_view kTypePath = "kavelune_sites::builder::CompileSites";
  // The plug-ins that must be built first, by type path.
  static std::vector<std::string_view> dependencies() {
    return {"zovizazu_ra::compile::worldbound::CompileWorldBound"};
  }
  std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) const;
};

}  // namespace kavelune_sites
