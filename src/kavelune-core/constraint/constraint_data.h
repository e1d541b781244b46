#pragma once
// The step's constraint problem of one world (a workspace component): the
// union-find of the step, the rows the plug-ins pushed in global order, and
// the same problem in island order for the solvers, with the maps between
// global and island-order rows. Emptied, never freed, from step to step.

#include <cstdint>
#include <string_view>
#include <vector>

#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/island/union_find.h"
#include "kavelune-core/solver/islanded_data.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core {

struct ConstraintData {
  static constexpr std::string_view kTypePath = type_paths::kConstraintData;

  HierarchicalUnionFind union_find;
  UnilateralBuffer unilateral;
  EqualityBuffer equality;
  IslandedSolverData islanded;
  std::vector<uint64_t> uni_island_to_row;
  std::vector<uint64_t> eq_island_to_row;
  std::vector<uint64_t> uni_row_to_island;  // the unilateral index map of after_solve
  std::vector<uint64_t> eq_row_to_island;
};

}  // namespace kavelune_core
