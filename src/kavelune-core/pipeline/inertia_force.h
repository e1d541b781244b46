#pragma once
// The joint-space inertia H(q) (per articulation, armature on the diagonal)
// and the bias forces C(q, q') (gravity, velocity products, applied link
// forces) of one world: the equations of motion are H q'' = tau - C.

#include <string_view>
#include <vector>

#include "kavelune-core/spatial.h"
#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

struct InertiaMatrixBiasForce {
  static constexpr std::string_view kTypePath = type_paths::kInertiaMatrixBiasForce;
  // Each articulation's ndof x ndof block at its mass_matrix_offset,
  // column-major, both triangles stored.
  std::vector<Real> mass_matrix;
  std::vector<Real> bias_forces;  // per dof
};

struct ComputeInertiaMatrixBiasForce final : StageOf<ComputeInertiaMatrixBiasForce> {
  static constexpr std::string_view kTypePath = type_paths::kComputeInertiaMatrixBiasForce;
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
