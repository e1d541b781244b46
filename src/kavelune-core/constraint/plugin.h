#pragma once
// The contexts through which constraint plug-ins (pipeline/plugins.h) join a
// step, and the per-plug-in row ranges. In each step, in plug-in set order:
// `prepare` joins articulations into islands (UnionStage), `push_constraints`
// appends rows (BuildConstraints), `after_solve` reads the solved impulses
// back (SolveConstraints). A plug-in whose `enabled` is false takes no part
// in that step.
//
// Degenerate rows: ConstraintBuffer::push_row refuses a row left without any
// Jacobian entry and returns false. A plug-in whose rows can legitimately be
// degenerate (a contact normal through every joint axis, an anchor on a hinge
// axis) skips such a row, leaves its state entry inactive and drops the rows
// that depend on it (friction rows of a skipped normal); a plug-in whose rows
// can never be degenerate calls require_pushed.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/island/union_find.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

// Argument of the union hooks of constraint and implicit-damping plug-ins.
struct UnionContext {
  const AnySet& model;
  const AnySet& data;
  const AnySet& workspace;
  HierarchicalUnionFind& union_find;

  // Joins the articulations of two links into one island; the world link
  // (0) joins nothing.
  void union_links(uint64_t link_a, uint64_t link_b);
  // The same, also into one mass group (damping that couples the two).
  void union_links_mass_groups(uint64_t link_a, uint64_t link_b);

 private:
  void join(uint64_t link_a, uint64_t link_b, bool mass_groups);
};

struct PushContext {
  const AnySet& model;
  AnySet& data;
  AnySet& workspace;  // writable: a plug-in may keep per-step scratch there
  kavel_utils::WorkspacePool& pool;
  UnilateralBuffer& unilateral;
  EqualityBuffer& equality;
  Real timestep = 0;
};

struct AfterSolveContext {
  const AnySet& model;
  std::span<const Real> unilateral_impulses;   // island order
  std::span<const uint64_t> unilateral_index;  // global row → island-order position
  uint64_t unilateral_start = 0;               // the plug-in's global row range
  uint64_t unilateral_end = 0;
  std::span<const Real> equality_impulses;
  std::span<const uint64_t> equality_index;
  uint64_t equality_start = 0;
  uint64_t equality_end = 0;
  AnySet& data;
  const AnySet& workspace;

  // Impulse of the plug-in's k-th unilateral (equality) row in push order.
  Real unilateral_lambda(uint64_t k) const;
  Real equality_lambda(uint64_t k) const;
  uint64_t unilateral_count() const { return unilateral_end - unilateral_start; }
  uint64_t equality_count() const { return equality_end - equality_start; }
};

}  // namespace kavelune_core::pipeline

namespace kavelune_core {

using pipeline::AfterSolveContext;
using pipeline::PushContext;
using pipeline::UnionContext;

// Which global rows each constraint plug-in owns: plug-in i owns unilateral
// rows [unilateral_offsets[i], unilateral_offsets[i+1]) and likewise for
// equality rows. A workspace component.
struct ConstraintPluginData {
  static constexpr std::string_view kTypePath = type_paths::kConstraintPluginData;

  std::vector<uint64_t> unilateral_offsets;
  std::vector<uint64_t> equality_offsets;

  // Both tables to plugin_count + 1 zeros.
  void reset(std::size_t plugin_count);
  // Zeroed tables for the constraint plug-in set of `model` (fatal when the
  // model has none).
  static ConstraintPluginData for_model(const AnySet& model);
  // A workspace moving to another model gets tables of that model's length.
  void prepare_for_model(const AnySet& model);
};

}  // namespace kavelune_core
