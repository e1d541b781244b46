#include "kavelune-python/scene/compile_scene.h"

#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-collision/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune_python {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavel_utils::Real;

km::Options options_of(const bsd::SimulateOption& o) {
  km::Options out;
  out.timestep = o.timestep;
  // A world without gravity falls with (0, 0, -9.81).
  out.gravity = {0, 0, Real(-9.81)};
  if (o.gravity) out.gravity = {(*o.gravity)[0], (*o.gravity)[1], (*o.gravity)[2]};
  out.max_iterations = o.constraint_solver_iterations;
  out.solver_tolerance = o.constraint_solver_tolerance;
  switch (o.solver_type) {
    case bsd::SolverType::PGS:
      out.solver_kind = 0;
      break;
    case bsd::SolverType::PGSIMPR:
      out.solver_kind = 1;
      break;
    case bsd::SolverType::Newton:
      out.solver_kind = 3;
      break;
  }
  out.disable_constraints = o.disable_constraints;
  out.disable_contacts = o.disable_contacts;
  out.disable_frictionloss = o.disable_frictionloss;
  out.disable_limit = o.disable_limit;
  out.disable_damping = o.disable_damping;
  out.disable_gravity = o.disable_gravity;
  out.safty_damping_clamp = o.safty_damping_clamp;
  if (o.override_friction) {
    out.override_friction = {(*o.override_friction)[0], (*o.override_friction)[1],
                             (*o.override_friction)[2]};
  }
  return out;
}

}  // namespace

std::expected<kavelune_core::AnySet, std::string> compile_scene_model(const bsd::World& world) {
  kavelune_hl::testing::CompileExtras extras;
  extras.options = options_of(world.simulate_option);
  auto model = kavelune_hl::testing::compile_link_tree(
      world, std::move(extras),
      [](kavelune_hl::CompileContext& ctx) -> std::expected<void, kavelune_hl::CompileError> {
        kavelune_broadphase::add_broad_phase_stages(ctx.pipelines.step, ctx.pipelines.forward);
        if (auto r = kavelune_broadphase::build_broad_phase(ctx.model, ctx.world); !r) {
          return std::unexpected(kavelune_hl::CompileError::scene(r.error().message));
        }
        if (auto r = kavelune_collision::build_contact_model(ctx.model, ctx.world, ctx); !r) {
          return std::unexpected(kavelune_hl::CompileError::scene(r.error().message));
        }
        return {};
      });
  if (!model) return std::unexpected(model.error().message());
  return std::move(*model);
}

kavelune_core::AnySet new_scene_world(const kavelune_core::AnySet& model) {
  kavelune_core::AnySet world = km::new_world_data(model);
  kavelune_hl::testing::set_initial_dof_pos(model, world);
  return world;
}

std::vector<Real> compute_init_dof_pos(const kavelune_core::AnySet& model) {
  return new_scene_world(model).get<kavelune_core::data::DofKinematics>().dof_pos;
}

}  // namespace kavelune_python
