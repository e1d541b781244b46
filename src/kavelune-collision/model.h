#pragma once
// kavelune-collision: the contact pipeline of one world step.
//
// Design note
// -----------
// After the broad phase has left the candidate collider pairs in the step
// workspace, the collision stage turns both colliders of every pair into
// narrow-phase shapes with world poses, runs the narrow phase's batch set and
// writes the contacts into the world's ContactData; it then derives the
// per-contact row data (normal, sliding, torsional and rolling directions)
// into the step workspace's ContactPipelineData. The "contact" constraint
// plug-in joins touching articulations into one island, builds the contact
// rows and keeps the solved impulses per contact feature as the next step's
// warm starts; ComputeContactForces turns those impulses into a force and a
// torque per contact, ContactReportStage copies what the report toggles ask
// for into the world's ContactReport, and the queries read it.
//
// Threading: every stage runs inside one world's step on one thread. The
// model components of this library are read by all worlds at once and
// written only between steps (report toggles). Per-step scratch lives in the
// thread's step workspace and WorkspacePool; nothing is locked.
//
// Invariants: ContactData and ContactReport of a world describe the same
// detection run (the forward pass rebuilds the report too); only the
// warm-start table carries over from one step to the next. A warm step
// allocates nothing.
//
// Sign conventions: the ContactData normal points from collider a to
// collider b, depth is the signed distance minus the pair's margin (negative
// inside), relative velocities are b's minus a's, and a contact force or
// torque acts with + on b and − on a. Torsional and rolling rows measure
// ω_b − ω_a like the normal and sliding rows measure b − a, so a reported
// torque carries the same sign as the row that produced it.
//
// Rejected: keeping the narrow phase's batch set in each world's contact
// data. It holds nothing a world needs after detection, so it is per-thread
// scratch (ContactDetector): its memory grows with the threads, not with the
// worlds, and a world's data stays what a copy of the world must carry.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collision/phys-collision/sdf_collision_params.h"
#include "collision/phys-geom/sdf.h"
#include "kavel-utils/real.h"
#include "kavelune-collision/type_paths.h"
#include "kavelune-core/anyset.h"
#include "kavelune-mesh-cooking/records.h"

namespace brevant_scene_descriptor {
struct World;
}
namespace kavelune_hl {
struct CompileContext;
}

namespace kavelune_collision {

using kavel_utils::Real;

// Friction approximation of every contact. The tag values are fixed.
struct FrictionModel {
  enum class Kind : std::uint64_t { None = 0, Pyramid = 1, Cone = 2 };
  Kind kind = Kind::Pyramid;
  std::uint64_t directions = 2;  // Pyramid: 2 to 5 tangent directions

  friend bool operator==(const FrictionModel&, const FrictionModel&) = default;
};

// Model-wide contact switches and the friction model (plain value).
struct ContactModel {
  static constexpr std::string_view kTypePath = type_paths::kContactModel;

  FrictionModel friction;
  bool compute_forces = true;          // ComputeContactForces runs
  bool contact_forces_report = false;  // report toggle "contact_forces"
  bool collider_contact_index = true;  // collision stage records contacts per collider
  bool contacting_geoms_report = false;

  // Every world gets an empty ContactData and an empty ContactReport.
  void world_data_for(const kavelune_core::AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;

  // The Python toggle: writing true also turns the collider index on.
  void set_contacting_geoms_report(bool on) {
    contacting_geoms_report = on;
    if (on) collider_contact_index = true;
  }
};

struct CollisionOptions {
  static constexpr std::string_view kTypePath = type_paths::kCollisionOptions;
  std::optional<float> override_contact_margin;  // replaces every pair's margin (m)
  // SDF search iterations per initial point, and initial points per pair.
  std::uint64_t sdf_iterations = phys_collision::SdfCollisionParams{}.iterations;
  std::uint64_t sdf_initpoints = phys_collision::SdfCollisionParams{}.initial_points;
};

// Cooked convex hulls and SDF octrees, as mesh cooking hands them over.
using kavelune_mesh_cooking::CookedConvexHull;
using kavelune_mesh_cooking::CookedSdfOctree;

struct ContactBuildError {
  std::string message;
};

// Friction variant of the scene option: 0 None, 1 Cone, n > 1 Pyramid(n).
FrictionModel friction_model_of(std::uint64_t friction_model);

// The contact builder: inserts ContactModel, CollisionOptions,
// ComplexLowCollisionShapes and the geom query tables, registers the
// "contact" constraint plug-in and wires the contact stages into the
// compile's Pipelines (graphs must still be recompiled by the caller). Reads
// the scene's simulation options (friction model, contact margin, SDF
// search) and the compile's cooked hulls and SDF octrees. Runs after the
// broad-phase builder and the link tree.
//
// Errors (the model set is then left without the plug-in and stages):
//   friction_model > 5: "Friction model does not allowed more than 5!";
//   friction_model 1 (cone), which has no row construction: refused here
//   rather than failing every step that meets a frictional contact.
std::expected<void, ContactBuildError> build_contact_model(
    kavelune_core::AnySet& model, const brevant_scene_descriptor::World& world,
    const kavelune_hl::CompileContext& ctx);

// The single warning about SDF colliders paired with shapes the SDF tester
// does not support, or nothing.
std::optional<std::string> unsupported_sdf_pairs_warning(const kavelune_core::AnySet& model);

}  // namespace kavelune_collision
