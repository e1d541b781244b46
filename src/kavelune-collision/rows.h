#pragma once
// Contact constraint rows: per contact entry a normal row and, only when the
// normal row was stored, its sliding, torsional and rolling friction rows,
// each warm-started from the impulse its (collider pair, feature, local row)
// key had after the previous step.
//
// Every row measures a velocity of side b relative to side a: the normal row
// n · (v_b(Q) − v_a(P)) with Q = P + depth · n, torsional and rolling rows
// (ω_b − ω_a) · axis. Sliding rows measure d · (v_b(S_b) − v_a(S_a)) at each
// collider's own surface point: the detector reports P half a margin outside
// collider a's surface (moved by half the gap) and depth a margin below the
// separation, so that Q lies 1.5 margins below collider b's surface; a
// lever arm that long lets a rolling sphere slip by 1.5 margins per radius
// of its speed. Moving a point along n changes no normal row, so only the
// sliding rows need the surface points. Columns are the
// dofs of the two link chains (plus conveyor dofs on sliding rows), summed
// per dof before values at or below 1e-4 are dropped. A row left without any
// entry is degenerate and not stored; a degenerate normal row takes its
// friction rows with it, and a degenerate friction row still uses up its
// local index so that the warm-start keys of the others stay put.

#include <optional>
#include <span>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_collision {

struct RowBuildContext {
  const kavelune_core::model::LowPhyScene& scene;
  const ContactData& data;
  const ContactPipelineData& pipeline;
  std::span<const Real> dof_world_axes;
  const SurfaceVelocities& surface_velocities;
  kavel_utils::WorkspacePool& pool;
  Real timestep = 0;
  bool safty_damping_clamp = false;
  std::optional<float> override_contact_margin;  // the margin every pair was detected with
};

// Appends the rows of every entry to `buffer` and records each stored row in
// `constraint_rows` (cleared first). `constraint_index` counts from the
// buffer's row count at the start of the build.
void build_contact_rows(const RowBuildContext& ctx, kavelune_core::UnilateralBuffer& buffer,
                        std::vector<ContactConstraintRow>& constraint_rows);

}  // namespace kavelune_collision
