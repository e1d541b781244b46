#pragma once
// Compile plug-ins and their registry.
//
// A model is compiled by plug-ins, each building one part of the model
// (components, world-data components, stages) and naming the plug-ins whose
// results it reads. The compile entry registers every plug-in of a compile
// once, then `build_all` builds each exactly once, always after its
// dependencies. Stateless plug-ins are rows of a static descriptor table
// {type path, dependencies, build}; `make_plugin` turns a row into a plug-in.
// Plug-ins that carry state implement CompilePlugin directly.
//
// Resolution removes a plug-in from the registry before it visits its
// dependencies, so a dependency cycle is reported as a missing dependency
// (the plug-in first reached again) instead of being followed. Independent
// plug-ins build in registration order.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/type_info.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_hl {

using kavelune_core::TypeId;

struct PluginDependency {
  TypeId type_id;
  std::optional<std::string> type_name;  // only for the missing-dependency message
  bool optional = false;

  // A required dependency on the plug-in with type path `path`.
  static PluginDependency on(std::string_view path) {
    return {kavelune_core::type_id_from_path(path), std::string(path), false};
  }
};

class CompilePlugin {
 public:
  virtual ~CompilePlugin() = default;
  virtual std::string_view type_path() const = 0;
  TypeId type_id() const { return kavelune_core::type_id_from_path(type_path()); }
  // The plug-ins to build first, in the order they are visited.
  virtual std::vector<PluginDependency> dependencies() const = 0;
  virtual std::expected<void, CompileError> build(CompileContext& ctx) const = 0;
};

// One row of a static plug-in table.
struct PluginDescriptor {
  std::string_view type_path;
  std::span<const std::string_view> dependencies;  // type paths, all required
  std::expected<void, CompileError> (*build)(CompileContext&);
};

std::unique_ptr<CompilePlugin> make_plugin(const PluginDescriptor& descriptor);

class CompilePluginRegistry {
 public:
  // A second plug-in of one type is fatal: "data already exists <type path>".
  void insert(std::unique_ptr<CompilePlugin> plugin);
  void insert(const PluginDescriptor& descriptor) { insert(make_plugin(descriptor)); }
  std::size_t size() const { return plugins_.size(); }

  // Builds every plug-in once, each after its dependencies; the first error
  // ends the build. Consumes the registry.
  std::expected<void, CompileError> build_all(CompileContext& ctx) &&;

 private:
  std::unique_ptr<CompilePlugin> take(TypeId id);
  std::expected<void, CompileError> build_with_dependencies(const PluginDependency& key,
                                                            CompileContext& ctx,
                                                            std::vector<TypeId>& built);

  std::vector<std::unique_ptr<CompilePlugin>> plugins_;  // registration order
};

// The six plug-ins of the high-level compile, in registration order:
// solver options, link tree, runtime hull index, runtime SDF octree bounds,
// world bound, keyframes.
std::span<const PluginDescriptor> high_level_plugins();

}  // namespace kavelune_hl
