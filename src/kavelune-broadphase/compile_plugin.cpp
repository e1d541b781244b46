#include "kavelune-broadphase/compile_plugin.h"

#include <array>

#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-hl/compile/plugins.h"

namespace kavelune_broadphase {

namespace {

constexpr std::array<std::string_view, 2> kDeps{kavelune_hl::plugin_paths::kConvexHullIndex,
                                                kavelune_hl::plugin_paths::kSdfOctreeBounds};

std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) {
  add_broad_phase_stages(ctx.pipelines.step, ctx.pipelines.forward);
  if (auto r = build_broad_phase(ctx.model, ctx.world); !r) {
    return std::unexpected(kavelune_hl::CompileError::scene(r.error().message));
  }
  return {};
}

}  // namespace

const kavelune_hl::PluginDescriptor kBroadphaseModelBuilder{kBroadphaseModelBuilderPath, kDeps,
                                                            build};

}  // namespace kavelune_broadphase
