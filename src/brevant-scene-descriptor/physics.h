#pragma once
// Simulation and compile options, and scene statistics.

#include <array>
#include <cstdint>
#include <optional>

#include "brevant-scene-descriptor/force.h"
#include "brevant-scene-descriptor/mesh.h"
#include "brevant-scene-descriptor/multibody/geom.h"
#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

// PGS selects the solver's PGS, PGSIMPR its PVSOR, Newton its Newton backend.
enum class SolverType : std::uint8_t { PGS, PGSIMPR, Newton };

// Offered to Python; no record holds it.
enum class IntegratorMethod : std::uint8_t { Explicit, ImplicitVelocity, Implicit };

// The member initialisers are the default a world holds without the key.
struct SimulateOption {
  float timestep = 0.01f;                       // seconds
  std::optional<std::array<float, 3>> gravity;  // none: (0, 0, -9.81)
  std::uint64_t constraint_solver_iterations = 100;
  float constraint_solver_tolerance = 0.001f;  // residual below which solvers stop
  std::uint64_t friction_model = 2;            // code passed to the contact solver
  SolverType solver_type = SolverType::PGS;
  bool disable_constraints = false;
  bool disable_contacts = false;
  bool disable_actuators = false;
  bool disable_frictionloss = false;
  bool disable_equality = false;
  bool disable_limit = false;
  bool disable_damping = false;
  bool disable_gravity = false;
  bool safty_damping_clamp = true;  // clamp limit damping for stability
  std::optional<ForceOverride> override_contact_force;
  std::optional<std::array<float, 3>> override_friction;
  std::optional<float> override_contact_margin;
  std::uint64_t sdf_iterations = 10;
  std::uint64_t sdf_initpoints = 40;
  CoACDConfig coacd_strategy;
  std::uint64_t runtime_max_convex_hulls_per_mesh = 64;
  bool operator==(const SimulateOption&) const = default;
};

struct CompileOptions {
  ShapeFit shape_fit = ShapeFit::InertiaBox;
  bool operator==(const CompileOptions&) const = default;
};

struct SceneStatistic {
  std::optional<std::array<float, 3>> extent;  // half sides of the initial bounding box
  std::optional<std::array<float, 3>> center;
  bool operator==(const SceneStatistic&) const = default;
};

KVX_ENUM(SolverType, KVX_UNIT("PGS"), KVX_UNIT("PGSIMPR"), KVX_UNIT("Newton"));
KVX_ENUM(IntegratorMethod, KVX_UNIT("Explicit"), KVX_UNIT("ImplicitVelocity"),
         KVX_UNIT("Implicit"));
KVX_RECORD(SimulateOption, KVX_REQ(timestep), KVX_OPT(gravity),
           KVX_REQ(constraint_solver_iterations), KVX_REQ(constraint_solver_tolerance),
           KVX_REQ(friction_model), KVX_REQ(solver_type), KVX_REQ(disable_constraints),
           KVX_REQ(disable_contacts), KVX_REQ(disable_actuators), KVX_REQ(disable_frictionloss),
           KVX_REQ(disable_equality), KVX_REQ(disable_limit), KVX_REQ(disable_damping),
           KVX_REQ(disable_gravity), KVX_REQ(safty_damping_clamp), KVX_OPT(override_contact_force),
           KVX_OPT(override_friction), KVX_OPT(override_contact_margin), KVX_DEF(sdf_iterations),
           KVX_DEF(sdf_initpoints), KVX_DEF(coacd_strategy),
           KVX_DEF(runtime_max_convex_hulls_per_mesh));
KVX_RECORD_DEFAULT(CompileOptions, KVX_DEF(shape_fit));
KVX_RECORD(SceneStatistic, KVX_OPT(extent), KVX_OPT(center));

}  // namespace brevant_scene_descriptor
