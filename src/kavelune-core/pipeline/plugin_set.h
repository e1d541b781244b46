#pragma once
// Ordered plug-in lists kept in the model set. Stages visit plug-ins in the
// order they were added; the index maps a plug-in type to its position (a
// type added twice stays twice in the list, the index naming the newer).

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

template <class P>
class PluginList {
 public:
  PluginList() = default;
  PluginList(PluginList&&) noexcept = default;
  PluginList& operator=(PluginList&&) noexcept = default;
  PluginList(const PluginList& o) : index(o.index) {
    plugins.reserve(o.plugins.size());
    for (const auto& p : o.plugins) plugins.push_back(p->clone());
  }
  PluginList& operator=(const PluginList& o) {
    if (this != &o) *this = PluginList(o);
    return *this;
  }

  void add(std::unique_ptr<P> plugin) {
    index[plugin->type_id()] = plugins.size();
    plugins.push_back(std::move(plugin));
  }
  std::size_t len() const { return plugins.size(); }

  std::vector<std::unique_ptr<P>> plugins;
  std::unordered_map<TypeId, std::size_t, TypeIdHash> index;
};

template <class P>
class GenericPluginSet : public PluginList<P> {
 public:
  static constexpr std::string_view kTypePath = P::kPluginSetPath;
};

class ExplicitForcePluginSet : public PluginList<ExplicitForcePlugin> {
 public:
  static constexpr std::string_view kTypePath = type_paths::kExplicitForcePluginSet;
};

using ConstraintPluginSet = GenericPluginSet<ConstraintPlugin>;
using ImplicitDampingPluginSet = GenericPluginSet<ImplicitDampingForcePlugin>;

}  // namespace kavelune_core::pipeline
