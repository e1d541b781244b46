#include "kavelune-actuator/builder.h"

#include <fmt/format.h>

#include <cmath>

#include "kavel-log/log.h"
#include "kavelune-actuator/builtin/targets/adhesion.h"
#include "kavelune-actuator/builtin/targets/joint.h"
#include "kavelune-actuator/builtin/targets/tendon.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-actuator/low/pipeline.h"
#include "kavelune-collision/model.h"
#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/constraint_stages.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/implicit_damping_stage.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-tendon/low/model.h"

namespace kavelune_actuator {

namespace km = kavelune_core::model;
using kavelune_hl::CompileError;

namespace {

std::optional<TargetKind> kind_of(const bsd::Actuator& a) {
  const bool adhesion = std::holds_alternative<bsd::ActuatorType::Adhesion>(a.actuator_type.value);
  switch (a.target.value.index()) {
    case 0:  // FloatingBase
    case 1:  // Joint
      if (!adhesion) return TargetKind::Joint;
      break;
    case 2:  // Tendon
      if (!adhesion) return TargetKind::Tendon;
      break;
    default:  // Link
      if (adhesion) return TargetKind::Adhesion;
      break;
  }
  return std::nullopt;
}

std::string target_debug(const bsd::ActuatorTarget& t) {
  static constexpr const char* kNames[] = {"FloatingBase", "Joint", "Tendon", "Link"};
  return std::visit(
      [&](const auto& v) { return fmt::format("{}(\"{}\")", kNames[t.value.index()], v.value); },
      t.value);
}

std::string type_debug(const bsd::ActuatorType& t) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bsd::ActuatorType::Motor>)
          return "Motor";
        else if constexpr (std::is_same_v<V, bsd::ActuatorType::Velocity>)
          return fmt::format("Velocity({})", v.value);
        else if constexpr (std::is_same_v<V, bsd::ActuatorType::Adhesion>)
          return fmt::format("Adhesion({})", v.value);
        else if constexpr (std::is_same_v<V, bsd::ActuatorType::Position>)
          return fmt::format(
              "Position(PositionParam {{ kp: {}, damping_value: {}, damping_type: {}, "
              "timeconst: {} }})",
              v.value.kp, v.value.damping_value,
              v.value.damping_type == bsd::DampingType::Kv ? "Kv" : "Dampratio", v.value.timeconst);
        else
          return "General(GeneralParam { .. })";
      },
      t.value);
}

std::string display_name(const bsd::Actuator& a, Index index) {
  return a.name ? *a.name : fmt::format("#{}", index);
}

}  // namespace

std::expected<void, CompileError> ActuatorModelBuilder::build(
    kavelune_hl::CompileContext& ctx) const {
  const std::vector<bsd::Actuator>& scene_actuators = ctx.world.actuators;
  const auto& apparent = ctx.model.get<kavelune_hl::ApparentModel>();
  const auto& scene = ctx.model.get<km::LowPhyScene>();

  // Match each actuator to its kind.
  std::array<std::vector<Index>, kTargetKindCount> groups;
  std::vector<std::optional<TargetKind>> kinds(scene_actuators.size());
  for (Index i = 0; i < scene_actuators.size(); ++i) {
    const bsd::Actuator& a = scene_actuators[i];
    kinds[i] = kind_of(a);
    if (kinds[i]) {
      groups[static_cast<std::size_t>(*kinds[i])].push_back(i);
    } else {
      KAVEL_WARN("zozoruze_zorezedi::builder",
                 "{} {} actuator is not supported now, will be ignored", target_debug(a.target),
                 type_debug(a.actuator_type));
    }
  }

  // Build each kind's entries, then file them per actuator.
  std::vector<std::vector<LowActuatorEntry>> per_actuator(scene_actuators.size());
  AdhesionTargets adhesion;
  for (std::size_t kind = 0; kind < kTargetKindCount; ++kind) {
    if (groups[kind].empty()) continue;
    std::expected<ActuatorTargetBuild, std::string> built;
    switch (static_cast<TargetKind>(kind)) {
      case TargetKind::Joint:
        built = build_joint_targets(groups[kind], scene_actuators, apparent, scene);
        break;
      case TargetKind::Tendon:
        built = build_tendon_targets(groups[kind], scene_actuators, ctx.model);
        break;
      case TargetKind::Adhesion:
        built = build_adhesion_targets(groups[kind], scene_actuators, apparent, adhesion);
        break;
    }
    if (!built) return std::unexpected(CompileError::scene(std::move(built.error())));
    for (std::size_t g = 0; g < groups[kind].size(); ++g) {
      const auto [first, end] = built->ranges[g];
      auto& dst = per_actuator[groups[kind][g]];
      for (std::size_t e = first; e < end; ++e) dst.push_back(built->entries[e]);
    }
  }

  LowActuatorModel model;
  LowActuatorMutableParamsSet params;
  ApparentActuatorSet set;
  for (Index i = 0; i < scene_actuators.size(); ++i) {
    if (!kinds[i]) continue;
    const bsd::Actuator& a = scene_actuators[i];
    const Index apparent_index = set.actuators.size();
    const Index low_start = model.actuators.size();
    for (const LowActuatorEntry& e : per_actuator[i]) {
      const LowActuatorMutableParams& p = e.params;
      if (p.forcerange && e.damping_type == bsd::DampingType::Kv && !(p.damping >= 0)) {
        return std::unexpected(CompileError::scene("Negative damping is not supported"));
      }
      const bool implicit =
          p.forcerange && (e.damping_type == bsd::DampingType::Dampratio || p.damping > 1e-6f);
      // A row that keeps no Jacobian entry would fail every step: refuse it now.
      if (implicit && *kinds[i] == TargetKind::Joint) {
        const auto& j = scene.joints.at(e.target);
        bool any = false;
        for (std::size_t d = 0; d < j.dof_count() && d < 3; ++d) {
          any = any || std::fabs(p.gear[d]) > 1e-4f;
        }
        if (!any) {
          return std::unexpected(CompileError::scene(
              fmt::format("Implicit actuator {} drives no dof: its gear keeps no entry above 1e-4",
                          display_name(a, i))));
        }
      }
      if (implicit && *kinds[i] == TargetKind::Tendon) {
        bool any = false;
        for (const auto& j : ctx.model.get<kavelune_tendon::TendonModel>().jacobian(e.target)) {
          any = any || std::fabs(j.value * p.gear[0]) > 1e-4f;
        }
        if (!any) {
          return std::unexpected(CompileError::scene(
              fmt::format("Implicit actuator {} drives no dof: its gear keeps no entry above 1e-4",
                          display_name(a, i))));
        }
      }
      const Index k = model.actuators.size();
      model.actuators.push_back(
          {e.mass_index, e.damping_type, *kinds[i], e.target, apparent_index});
      params.items.push_back(p);
      auto& group = model.groups[static_cast<std::size_t>(*kinds[i])];
      if (!group) group.emplace();
      (implicit ? group->implicit : group->explicit_).push_back(k);
    }
    set.actuators.push_back({a, low_start, model.actuators.size() - low_start});
    if (a.name) {
      if (!set.names.emplace(*a.name, apparent_index).second) {
        return std::unexpected(CompileError::scene("Duplicate actuator name " + *a.name + " "));
      }
    }
  }

  bool early = false, late = false;
  for (const auto& p : params.items) {
    if (p.dyntype == bsd::DynType::None_) continue;
    (p.actearly ? early : late) = true;
  }

  // Actuators per body, for those driving a joint.
  std::vector<std::vector<Index>> per_body(apparent.bodies.size());
  for (Index i = 0; i < set.actuators.size(); ++i) {
    const auto* j =
        std::get_if<bsd::ActuatorTarget::Joint>(&set.actuators[i].actuator.target.value);
    if (j == nullptr) continue;
    auto it = apparent.joint_names.find(j->value);
    if (it == apparent.joint_names.end()) {
      return std::unexpected(
          CompileError::scene("Actuator target joint " + j->value + " not found in scene"));
    }
    const Index body = apparent.links.at(apparent.joints.at(it->second).link).body;
    per_body.at(body).push_back(i);
  }
  Body2Actuators body_map;
  for (Index b = 0; b < per_body.size(); ++b) {
    if (per_body[b].empty()) continue;
    body_map.ranges[b] = {body_map.actuators.size(), per_body[b].size()};
    body_map.actuators.insert(body_map.actuators.end(), per_body[b].begin(), per_body[b].end());
  }

  ctx.model.insert(std::move(model));
  ctx.model.insert(std::move(params));
  ctx.model.insert(std::move(set));
  ctx.model.insert(std::move(body_map));
  const bool any_adhesion = !groups[static_cast<std::size_t>(TargetKind::Adhesion)].empty();
  if (any_adhesion) {
    ctx.model.insert(std::move(adhesion));
    // Adhesion reads the contacts of this step, per collider.
    if (auto* cm = ctx.model.try_get_mut<kavelune_collision::ContactModel>()) {
      cm->collider_contact_index = true;
    }
  }

  ctx.model.get_mut<kp::ExplicitForcePluginSet>().add(
      std::make_unique<ActuatorExplicitForcePlugin>());
  ctx.model.get_mut<kp::ImplicitDampingPluginSet>().add(std::make_unique<ActuatorDampingPlugin>());
  ctx.model.get_mut<kp::ConstraintPluginSet>().add(
      std::make_unique<JointActuatorConstraintPlugin>());
  ctx.model.get_mut<kp::ConstraintPluginSet>().add(
      std::make_unique<TendonActuatorConstraintPlugin>());

  auto& step = ctx.pipelines.step;
  step.add_dependency<kp::BuildImplicitDampingForce>(
      {kc::stage_key<kp::ComputeInertiaMatrixBiasForce>()});
  if (early) {
    step.add_stage<UpdateActivationEarly>();
    step.add_dependency<kp::BuildExplicitForce>({kc::stage_key<UpdateActivationEarly>()});
  }
  if (late) step.add_stage<UpdateActivation>({kc::stage_key<kp::BuildConstraints>()});
  return {};
}

}  // namespace kavelune_actuator
