#pragma once
// StageGraph: the stages of one pass and the order between them.
//
// Each stage type is added with the stage types it must follow. `recompile`
// gives every node a level (the longest path from a node without
// dependencies, base nodes at level 1) and sorts the nodes by level; `run`
// walks that flat order and calls each enabled stage. Building and
// recompiling need exclusive access; after that the graph is only read, and
// many threads run it at once, each with its own world and workspace. Running
// allocates nothing.
//
// Invariants: a node is a base node exactly when it has no dependencies; B is
// among A's dependents exactly when A is among B's dependencies; the run
// order is valid only while the graph is clean.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kavelune-core/stage.h"
#include "vslab/slab.h"

namespace kavelune_core {

using NodeKey = vslab::Key;

struct NodeKeyHash {
  std::size_t operator()(NodeKey k) const { return fx_hash(k.value); }
};
using NodeKeySet = std::unordered_set<NodeKey, NodeKeyHash>;

struct StageNode {
  std::string name;  // the type path after its last "::"
  std::unique_ptr<Stage> stage;
  NodeKeySet dependents;
  NodeKeySet dependencies;
  std::string_view type_path;
  bool enabled = true;

  StageNode() = default;
  StageNode(StageNode&&) noexcept = default;
  StageNode& operator=(StageNode&&) noexcept = default;
  StageNode(const StageNode& o)
      : name(o.name),
        stage(o.stage ? o.stage->clone() : nullptr),
        dependents(o.dependents),
        dependencies(o.dependencies),
        type_path(o.type_path),
        enabled(o.enabled) {}
};

class StageGraph {
 public:
  StageGraph() = default;
  StageGraph(StageGraph&&) noexcept = default;
  StageGraph& operator=(StageGraph&&) noexcept = default;
  StageGraph(const StageGraph&) = default;  // clones every stage
  StageGraph& operator=(const StageGraph&) = default;

  template <class S>
  NodeKey add_stage(std::span<const StageKey> deps = {}) {
    return add_stage_object(std::make_unique<S>(), deps);
  }
  template <class S>
  NodeKey add_stage(std::initializer_list<StageKey> deps) {
    return add_stage<S>(std::span<const StageKey>(deps.begin(), deps.size()));
  }
  // A stage object whose type is S; the graph keys it by the object's type.
  NodeKey add_stage_object(std::unique_ptr<Stage> stage, std::span<const StageKey> deps);

  template <class S>
  void add_dependency(std::span<const StageKey> deps) {
    add_dependency(stage_key<S>(), deps);
  }
  template <class S>
  void add_dependency(std::initializer_list<StageKey> deps) {
    add_dependency(stage_key<S>(), std::span<const StageKey>(deps.begin(), deps.size()));
  }
  void add_dependency(StageKey stage, std::span<const StageKey> deps);

  void recompile();
  void run(RunContext& ctx) const;

  // For each key, the node of its type if the graph holds it, in order.
  std::vector<std::optional<NodeKey>> resolve_stage_keys(std::span<const StageKey> keys) const;

  bool dirty() const { return dirty_; }
  std::size_t len() const { return nodes_.len(); }
  const std::vector<std::pair<NodeKey, std::uint32_t>>& run_order() const { return order_; }
  const NodeKeySet& base_nodes() const { return base_; }
  const StageNode* node(NodeKey key) const { return nodes_.get(key); }
  std::optional<NodeKey> node_of(TypeId stage_type) const;
  // Level of a stage type in the compiled order, if it has one.
  std::optional<std::uint32_t> level_of(TypeId stage_type) const;
  // Switching a node off keeps its level; run skips it.
  void set_enabled(NodeKey key, bool enabled);

 private:
  StageNode& resolve(NodeKey key);
  const StageNode& resolve(NodeKey key) const;
  std::vector<NodeKey> resolve_or_fatal(std::span<const StageKey> deps) const;
  void visit(NodeKey key, std::uint32_t parent_level, std::vector<std::uint32_t>& levels,
             std::vector<NodeKey>& keys);

  vslab::Slab<StageNode> nodes_;
  std::vector<std::pair<NodeKey, std::uint32_t>> order_;
  NodeKeySet base_;
  std::unordered_map<TypeId, NodeKey, TypeIdHash> types_;
  bool dirty_ = false;
};

}  // namespace kavelune_core
