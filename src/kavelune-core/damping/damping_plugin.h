#pragma once
// What implicit-damping plug-ins (pipeline/plugins.h) work with: each appends
// damping rows for the step through its DampingContext and may join
// articulations into one mass group (tendon and actuator damping couple mass
// matrices). The core plug-in is joint_damping.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "kavelune-core/anyset.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/implicit_damping.h"
#include "kavelune-core/island/hierarchy.h"

namespace kavelune_core::model {
struct LowPhyScene;
}

namespace kavelune_core::pipeline {

struct DampingPushContext {
  const model::LowPhyScene& scene;
  ImplicitDampingForces& forces;
  MassGroupToDampingForces& lists;
  const ConstraintIslandHierarchy& hierarchy;
};

struct DampingContext {
  const AnySet& model;
  const AnySet& data;
  DampingPushContext push;
};

}  // namespace kavelune_core::pipeline

namespace kavelune_core {

using pipeline::DampingContext;
using pipeline::DampingPushContext;

// Stores a single-dof damping row whose entry exceeds 1e-4 and files it under
// its dof's mass group. Returns (stored, force index).
std::pair<bool, uint64_t> push_damping_force(DampingPushContext& ctx, const DampingJacobian& row,
                                             Real damping);

// Stores one damping term -c J (J v) over `entries` (each value times
// `scale`), dropping entries of magnitude <= 1e-4, filed under the mass
// group of the first entry's dof. False when nothing was left to store.
bool push_damping_entries(DampingPushContext& ctx, std::span<const JacobianEntry> entries,
                          Real scale, Real c);

// joint_damping: one row per dof of every joint with a positive damping.
void joint_damping_compute(DampingPushContext& ctx);

}  // namespace kavelune_core
