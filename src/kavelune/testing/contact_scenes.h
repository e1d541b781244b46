#pragma once
// Contact scenes by name, shared by tests, benchmarks and examples: a ground
// plane on the world link and free bodies or a capsule humanoid above it,
// written as World records and compiled with the link tree, the broad
// phase, the contact pipeline and the step graphs.
//
//   "sphere_on_plane"   sphere r = 0.1, mass 1, resting on the plane
//   "box_on_plane"      box of half extents 0.1, mass 2, resting on the plane
//   "box_on_incline"    the same box resting on a plane tilted by incline_deg
//   "box_on_box"        two boxes of half extents 0.1 and mass 1 stacked on
//                       the plane
//   "stack10"           ten boxes of half extents 0.1 stacked on the plane
//   "spinning_sphere"   the sphere of "sphere_on_plane", spinning about z
//                       (spin rad/s); torsional friction needs condim >= 4
//   "capsule_humanoid"  a 13-link, 27-dof tree of capsules standing on the
//                       plane; its colliders touch the ground only
//   "falling_stack"     five boxes dropped from staggered heights, each
//                       about 1 cm off the centre of the one below
//   "terrain"           a 4 m square height field (17 x 17 samples, 0.25 m
//                       apart) sloping down toward +x by incline_deg (flat
//                       by default), with the box of "box_on_plane" at
//                       (-1.05, -0.55) and the sphere of "sphere_on_plane"
//                       at (-1.05, 0.55) resting on it, tilted with it;
//                       height-field contacts start at the surface, not at
//                       the margin, so steady contacts want margin 0
//   "box_on_sdf"        the box of "box_on_plane" resting on a block mesh
//                       (2 m x 2 m x 1 m, top face at z = 0) cooked into
//                       a signed-distance octree
//   "sphere_on_sdf"     the sphere of "sphere_on_plane" resting on that
//                       block

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kavelune-collision/model.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/constraint.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene_builder.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune::testing {

using kavelune_core::AnySet;
using kavelune_core::Real;

struct ContactSceneParams {
  Real mu = 1;                // sliding friction of every material
  Real torsional = 0;         // torsional friction
  Real rolling = 0;           // rolling friction
  std::uint32_t condim = 3;   // 1 normal only, 3 sliding, 4 torsional, 6 rolling
  Real margin = Real(0.001);  // contact margin of every collider (m)
  Real gap = 0;               // contact gap of every collider (m)
  // The usual soft contact of scene files: an impedance rising from 0.9 to
  // 0.95 over the first millimetre of penetration, with a critically damped
  // spring of time constant 0.02 s (k = 1 / (dmax² tc²), b = 2 / (dmax tc)).
  // It stays active while its points separate slowly (a hard contact is
  // dropped as soon as they do) and carries a tall stack with little sag.
  kavelune_core::model::ForceDesc force{
      kavelune_core::model::ForceType::ImpedanceSpring,
      {Real(2770.083), Real(105.2632), Real(0.9), Real(0.95), Real(0.001), Real(0.5), 2}};
  std::uint64_t friction_model = 2;  // pyramid with two directions (the classic box)
  Real incline_deg = 0;              // "box_on_incline", "terrain"
  Real spin = 0;                     // "spinning_sphere", rad/s about z
  Real timestep = Real(0.002);
  kavelune_core::SolverKind solver_kind = kavelune_core::SolverKind::PGS;
  std::uint64_t max_iterations = 100;  // Options::max_iterations
};

std::vector<std::string_view> contact_scene_names();

// The model set of a named scene (fatal for an unknown name).
AnySet contact_scene(std::string_view name, const ContactSceneParams& params = {});

// The same with the scene's World edited by `edit` before the compile and
// `more` run after the contact pipeline (actuators and the like).
AnySet contact_scene_with(std::string_view name, const ContactSceneParams& params,
                          const std::function<void(brevant_scene_descriptor::World&)>& edit,
                          const kavelune_hl::testing::CompileStep& more);

// A new world of a contact scene with its initial velocities applied.
AnySet contact_scene_world(const AnySet& model, std::string_view name,
                           const ContactSceneParams& params = {});

// Compiles a World with the link tree, the broad phase and the contact
// pipeline; `extras` carries the options, assets and cooked tables (the
// cooked hulls and octrees also give the runtime boxes). A compile error is
// fatal. `more` runs last on the same compile, for further compile steps
// (sensors).
AnySet make_contact_model(const brevant_scene_descriptor::World& world,
                          kavelune_hl::testing::CompileExtras extras,
                          const kavelune_hl::testing::CompileStep& more = {});

// The records a named scene compiles from, for tests that add to them.
struct ContactSceneRecords {
  brevant_scene_descriptor::World world;
  kavelune_hl::testing::CompileExtras extras;
};
ContactSceneRecords contact_scene_records(std::string_view name,
                                          const ContactSceneParams& params = {});

}  // namespace kavelune::testing
