#include "kavelune-hl/compile/registry.h"

#include <algorithm>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"

namespace kavelune_hl {

namespace {

class DescribedPlugin final : public CompilePlugin {
 public:
  explicit DescribedPlugin(const PluginDescriptor& d) : d_(d) {}
  std::string_view type_path() const override { return d_.type_path; }
  std::vector<PluginDependency> dependencies() const override {
    std::vector<PluginDependency> out;
    out.reserve(d_.dependencies.size());
    for (std::string_view p : d_.dependencies) out.push_back(PluginDependency::on(p));
    return out;
  }
  std::expected<void, CompileError> build(CompileContext& ctx) const override {
    return d_.build(ctx);
  }

 private:
  PluginDescriptor d_;
};

}  // namespace

std::unique_ptr<CompilePlugin> make_plugin(const PluginDescriptor& descriptor) {
  return std::make_unique<DescribedPlugin>(descriptor);
}

void CompilePluginRegistry::insert(std::unique_ptr<CompilePlugin> plugin) {
  const TypeId id = plugin->type_id();
  for (const auto& p : plugins_) {
    if (p->type_id() == id) kavel_utils::fatal("data already exists {}", plugin->type_path());
  }
  plugins_.push_back(std::move(plugin));
}

std::unique_ptr<CompilePlugin> CompilePluginRegistry::take(TypeId id) {
  auto it = std::find_if(plugins_.begin(), plugins_.end(),
                         [&](const auto& p) { return p->type_id() == id; });
  if (it == plugins_.end()) return nullptr;
  std::unique_ptr<CompilePlugin> out = std::move(*it);
  plugins_.erase(it);
  return out;
}

std::expected<void, CompileError> CompilePluginRegistry::build_with_dependencies(
    const PluginDependency& key, CompileContext& ctx, std::vector<TypeId>& built) {
  std::unique_ptr<CompilePlugin> plugin = take(key.type_id);
  if (!plugin) {
    if (key.optional) return {};
    if (std::find(built.begin(), built.end(), key.type_id) != built.end()) return {};
    return std::unexpected(CompileError::of(
        CompileError::Kind::MissingDependency,
        key.type_name ? *key.type_name
                      : fmt::format("TypeId({:#018x}{:016x})", key.type_id.hi, key.type_id.lo)));
  }
  for (const PluginDependency& dep : plugin->dependencies()) {
    if (auto r = build_with_dependencies(dep, ctx, built); !r) return r;
  }
  if (auto r = plugin->build(ctx); !r) return r;
  built.push_back(key.type_id);
  return {};
}

std::expected<void, CompileError> CompilePluginRegistry::build_all(CompileContext& ctx) && {
  std::vector<TypeId> built;
  while (!plugins_.empty()) {
    const PluginDependency key{plugins_.front()->type_id(), std::nullopt, false};
    if (auto r = build_with_dependencies(key, ctx, built); !r) {
      plugins_.clear();
      return r;
    }
  }
  return {};
}

}  // namespace kavelune_hl
