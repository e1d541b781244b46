#include "kavelune-collision/model.h"

#include <map>

#include "brevant-scene-descriptor/world.h"
#include "fmt/format.h"
#include "kavel-log/log.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-collision/data.h"
#include "kavelune-collision/detect.h"
#include "kavelune-collision/force.h"
#include "kavelune-collision/low_shapes.h"
#include "kavelune-collision/plugin.h"
#include "kavelune-collision/query.h"
#include "kavelune-collision/report.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/constraint_stages.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/pipeline/solve_constraints.h"
#include "kavelune-core/pipeline/union_stage.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/pipeline/pipelines.h"

namespace kavelune_collision {

using kavelune_core::AnySet;
using kavelune_core::stage_key;
namespace km = kavelune_core::model;

void ContactModel::world_data_for(
    const AnySet&, std::vector<std::unique_ptr<kavelune_core::Component>>& out) const {
  out.push_back(kavelune_core::make_component<ContactData>());
  out.push_back(kavelune_core::make_component<ContactReport>());
}

FrictionModel friction_model_of(std::uint64_t friction_model) {
  if (friction_model == 0) return {FrictionModel::Kind::None, 0};
  if (friction_model == 1) return {FrictionModel::Kind::Cone, 1};
  return {FrictionModel::Kind::Pyramid, friction_model};
}

std::optional<std::string> unsupported_sdf_pairs_warning(const AnySet& model) {
  const auto& scene = model.get<km::LowPhyScene>();
  std::uint64_t sdf = 0;
  std::map<std::string_view, std::uint64_t> others;
  for (const km::Collider& c : scene.colliders) {
    switch (c.shape.kind) {
      case km::ShapeKind::Sdf:
        ++sdf;
        break;
      case km::ShapeKind::Ellipsoid:
        ++others["Ellipsoid"];
        break;
      case km::ShapeKind::InfinitePlane:
        ++others["InfinitePlane"];
        break;
      case km::ShapeKind::HField:
        ++others["HField"];
        break;
      case km::ShapeKind::ConvexHull:
        ++others["ConvexHull"];
        break;
      default:
        break;
    }
  }
  std::uint64_t unsupported = 0;
  std::string list;
  for (const auto& [name, n] : others) {
    unsupported += n;
    if (!list.empty()) list += ", ";
    list += fmt::format("{}={}", name, n);
  }
  if (sdf * unsupported == 0) return std::nullopt;
  return fmt::format(
      "unsupported SDF collision pairs detected; current support is SDF x {{SDF, Sphere, Cuboid, "
      "Capsule, Cylinder}}; SDF colliders: {}; unsupported colliders by shape: {}; potential pair "
      "upper bound: {}; the upper bound does not account for collision masks, explicit collision "
      "exclusions, self-collision rules, or spatial separation; unsupported pairs will not "
      "generate contacts and objects may pass through each other",
      sdf, list, sdf * unsupported);
}

std::expected<void, ContactBuildError> build_contact_model(
    AnySet& model, const brevant_scene_descriptor::World& world,
    const kavelune_hl::CompileContext& ctx) {
  const auto& option = world.simulate_option;
  if (option.friction_model > 5) {
    return std::unexpected(ContactBuildError{"Friction model does not allowed more than 5!"});
  }
  // The rows have no construction for the cone: refusing it here beats
  // failing every step that meets a frictional contact.
  if (option.friction_model == 1) {
    return std::unexpected(ContactBuildError{
        "Friction model 1 (friction cone) is not supported; use 0 (no friction) or 2 to 5 "
        "(friction pyramid with that many directions)"});
  }
  if (auto warning = unsupported_sdf_pairs_warning(model)) {
    KAVEL_WARN("kavelune_collision::builder", "{}", *warning);
  }
  ContactModel cm;
  cm.friction = friction_model_of(option.friction_model);
  model.insert(cm);
  model.insert(CollisionOptions{option.override_contact_margin, option.sdf_iterations,
                                option.sdf_initpoints});
  model.insert(ComplexLowCollisionShapes::make(model, ctx.hulls, ctx.sdf_octrees));
  model.insert(GeomQueryTables::of(model.get<kavelune_hl::ApparentModel>()));

  auto& plugins = model.get_mut<kavelune_core::pipeline::ConstraintPluginSet>();
  plugins.add(std::make_unique<ContactConstraintPlugin>());

  using namespace kavelune_core::pipeline;
  kavelune_hl::Pipelines& pipelines = ctx.pipelines;
  constexpr auto broad = stage_key<kavelune_broadphase::BroadPhase>();
  constexpr auto collide = stage_key<CollisionStage>();
  pipelines.step.add_stage<CollisionStage>({broad});
  pipelines.forward.add_stage<CollisionStage>({broad});
  pipelines.step.add_dependency<BuildExplicitForce>({collide});
  pipelines.step.add_dependency<UnionStage>({collide});
  pipelines.step.add_stage<ComputeContactForces>({stage_key<SolveConstraints>()});
  pipelines.step.add_stage<ContactReportStage>({stage_key<ComputeContactForces>()});
  // A forward pass detects contacts again: its report must follow, or the
  // report would name contacts of a detection that no longer exists.
  pipelines.forward.add_stage<ContactReportStage>({collide});
  return {};
}

}  // namespace kavelune_collision
