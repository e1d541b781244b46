#include "kavelune-collision/compile_plugin.h"

#include <array>

#include "kavelune-broadphase/compile_plugin.h"
#include "kavelune-collision/model.h"

namespace kavelune_collision {

namespace {

constexpr std::array<std::string_view, 1> kDeps{kavelune_broadphase::kBroadphaseModelBuilderPath};

std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) {
  if (auto r = build_contact_model(ctx.model, ctx.world, ctx); !r) {
    return std::unexpected(kavelune_hl::CompileError::scene(r.error().message));
  }
  return {};
}

}  // namespace

const kavelune_hl::PluginDescriptor kContactModelBuilder{kContactModelBuilderPath, kDeps, build};

}  // namespace kavelune_collision
