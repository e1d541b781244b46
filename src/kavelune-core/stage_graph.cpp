#include "kavelune-core/stage_graph.h"

#include <algorithm>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

using kavel_utils::fatal;

namespace {
std::string short_name(std::string_view path) {
  const auto pos = path.rfind("::");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 2));
}
}  // namespace

StageNode& StageGraph::resolve(NodeKey key) {
  StageNode* n = nodes_.get_mut(key);
  if (n == nullptr) fatal("index not found");
  return *n;
}

const StageNode& StageGraph::resolve(NodeKey key) const {
  const StageNode* n = nodes_.get(key);
  if (n == nullptr) fatal("index not found");
  return *n;
}

std::vector<std::optional<NodeKey>> StageGraph::resolve_stage_keys(
    std::span<const StageKey> keys) const {
  std::vector<std::optional<NodeKey>> out;
  out.reserve(keys.size());
  for (const StageKey& k : keys) out.push_back(node_of(k.id));
  return out;
}

std::vector<NodeKey> StageGraph::resolve_or_fatal(std::span<const StageKey> deps) const {
  std::vector<NodeKey> out;
  out.reserve(deps.size());
  for (const StageKey& k : deps) {
    const auto key = node_of(k.id);
    if (!key) fatal(fmt::format("Stage not found: {}", k.path));
    out.push_back(*key);
  }
  return out;
}

std::optional<NodeKey> StageGraph::node_of(TypeId stage_type) const {
  auto it = types_.find(stage_type);
  if (it == types_.end()) return std::nullopt;
  return it->second;
}

NodeKey StageGraph::add_stage_object(std::unique_ptr<Stage> stage, std::span<const StageKey> deps) {
  const std::vector<NodeKey> resolved = resolve_or_fatal(deps);
  StageNode node;
  node.name = short_name(stage->type_path());
  node.type_path = stage->type_path();
  const TypeId id = stage->type_id();
  node.stage = std::move(stage);
  node.dependencies.insert(resolved.begin(), resolved.end());
  const NodeKey key = nodes_.insert(std::move(node));
  // A type added twice: the map names the newer node, the older one stays.
  types_[id] = key;
  if (resolved.empty()) {
    base_.insert(key);
  } else {
    for (NodeKey dep : resolved) resolve(dep).dependents.insert(key);
  }
  dirty_ = true;
  return key;
}

void StageGraph::add_dependency(StageKey stage, std::span<const StageKey> deps) {
  const auto self = node_of(stage.id);
  if (!self) fatal("Stage not found");
  const std::vector<NodeKey> resolved = resolve_or_fatal(deps);
  if (resolved.empty()) return;
  StageNode& node = resolve(*self);
  if (node.dependencies.empty()) {
    if (base_.erase(*self) == 0) fatal("The node must be base node");
  }
  for (NodeKey dep : resolved) {
    // Resolve through the slab each time: `node` stays valid because the
    // slab does not grow here.
    resolve(dep).dependents.insert(*self);
    node.dependencies.insert(dep);
  }
  dirty_ = true;
}

// Longest path from a base node. A node is descended into again only when
// its level grew: an unchanged level would hand its dependents the same
// parent level again, so the levels (and the loop test, which fires when a
// cycle keeps raising levels past the node count) are those of the full
// walk, without its exponential cost on wide diamonds.
void StageGraph::visit(NodeKey key, std::uint32_t parent_level, std::vector<std::uint32_t>& levels,
                       std::vector<NodeKey>& keys) {
  const StageNode& node = resolve(key);
  const std::uint32_t idx = key.index();
  const std::uint32_t candidate = parent_level + 1;
  if (levels[idx] != 0 && levels[idx] >= candidate) return;
  levels[idx] = candidate;
  keys[idx] = key;
  if (candidate > nodes_.len()) fatal("Loop detected in the compute graph.");
  for (NodeKey dep : node.dependents) visit(dep, candidate, levels, keys);
}

void StageGraph::recompile() {
  if (!dirty_) return;
  order_.clear();
  // The level table is indexed by slot, so nodes of one level come out in
  // the order they were added: deterministic, though nothing may rely on it.
  std::vector<std::uint32_t> levels(nodes_.slot_count(), 0);
  std::vector<NodeKey> keys(nodes_.slot_count());
  std::vector<NodeKey> bases(base_.begin(), base_.end());
  std::sort(bases.begin(), bases.end(), [](NodeKey a, NodeKey b) { return a.value < b.value; });
  for (NodeKey b : bases) visit(b, 0, levels, keys);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] != 0) order_.emplace_back(keys[i], levels[i]);
  }
  // A cycle that no base node reaches leaves its stages unlevelled; they
  // would silently never run.
  if (order_.size() < nodes_.len()) fatal("Loop detected in the compute graph.");
  std::stable_sort(order_.begin(), order_.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  dirty_ = false;
}

void StageGraph::run(RunContext& ctx) const {
  if (dirty_) fatal("graph need recompile");
  for (const auto& [key, level] : order_) {
    const StageNode& node = resolve(key);
    if (node.enabled) node.stage->run(ctx);
  }
}

std::optional<std::uint32_t> StageGraph::level_of(TypeId stage_type) const {
  const auto key = node_of(stage_type);
  if (!key) return std::nullopt;
  for (const auto& [k, level] : order_) {
    if (k == *key) return level;
  }
  return std::nullopt;
}

void StageGraph::set_enabled(NodeKey key, bool enabled) {
  resolve(key).enabled = enabled;
}

}  // namespace kavelune_core
