#include "kavelune/load/load_model.h"

#include "kavelune/compile/compile_model.h"

namespace kavelune {

using kavelune_core::AnySet;

std::expected<AnySet, LoadError> build_model_from_descriptor(World world) {
  auto base = descriptor_base_directory(world);
  if (!base) return std::unexpected(std::move(base.error()));
  auto model = compile_model(std::move(world), *base);
  if (!model) {
    LoadError e = LoadError::compile(model.error().message());
    e.location = model.error().location;
    return std::unexpected(std::move(e));
  }
  return std::move(*model);
}

std::expected<AnySet, LoadError> load_model_from_str(
    const std::optional<std::filesystem::path>& path, std::string_view text, SceneKind kind) {
  auto world = load_world_from_str(path, text, kind);
  if (!world) return std::unexpected(std::move(world.error()));
  return build_model_from_descriptor(std::move(*world));
}

std::expected<AnySet, LoadError> load_model_from_file(const std::filesystem::path& path) {
  auto world = load_world_from_file(path);
  if (!world) return std::unexpected(std::move(world.error()));
  return build_model_from_descriptor(std::move(*world));
}

}  // namespace kavelune
