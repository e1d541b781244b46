#include "kavelune-tendon/builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/implicit_damping_stage.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-tendon/low/model.h"
#include "kavelune-tendon/low/plugin.h"

namespace kavelune_tendon {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavelune_hl::CompileError;

namespace {

std::string tendon_label(const bsd::JointTendon& t, Index i) {
  return t.name ? *t.name : fmt::format("#{}", i);
}

}  // namespace

std::expected<void, CompileError> TendonModelBuilder::build(
    kavelune_hl::CompileContext& ctx) const {
  const auto& apparent = ctx.model.get<kavelune_hl::ApparentModel>();
  const auto& scene = ctx.model.get<km::LowPhyScene>();
  const auto& tendons = ctx.world.tendon_set.joint_tendons;
  TendonModel m;
  ApparentTendonModel names;
  for (Index t = 0; t < tendons.size(); ++t) {
    const bsd::JointTendon& jt = tendons[t];
    DofTendon dt;
    for (const bsd::JointTendonNode& n : jt.joints) {
      auto it = apparent.joint_names.find(n.joint_name);
      if (it == apparent.joint_names.end() ||
          apparent.joints.at(it->second).low_joint == km::kNone) {
        return std::unexpected(
            CompileError::scene("Joint name '" + n.joint_name + "' not found in the model"));
      }
      const kavelune_hl::ApparentJoint& j = apparent.joints[it->second];
      if (j.joint.type_ == bsd::JointType::Ball) {
        return std::unexpected(
            CompileError::scene("only 1-dof joint is supported in joint tendon"));
      }
      const km::SceneJoint& low = scene.joints.at(j.low_joint);
      dt.nodes.push_back({low.dof_pos_index, low.dof_vel_index, n.weight});
    }
    std::sort(dt.nodes.begin(), dt.nodes.end(),
              [](const auto& a, const auto& b) { return a.dof_vel_index < b.dof_vel_index; });
    for (const DofTendonNode& n : dt.nodes) dt.entries.push_back({n.dof_vel_index, n.weight});
    const bool usable = std::any_of(dt.nodes.begin(), dt.nodes.end(),
                                    [](const auto& n) { return std::fabs(n.weight) > 1e-4f; });
    m.dof_tendons.push_back(std::move(dt));

    // A limit or friction-loss row without a Jacobian entry would fail every
    // step: refuse it here.
    if (!usable && (jt.limit || jt.frictionloss > 0)) {
      return std::unexpected(CompileError::scene(fmt::format(
          "Tendon {} has no node with a weight above 1e-4 for its limit or friction loss",
          tendon_label(jt, t))));
    }
    if (jt.frictionloss > 0) {
      m.tendon_frictionloss_constraints.push_back(
          {t, jt.frictionloss, jt.friction_damping.damping, jt.friction_damping.impedance});
    }
    if (jt.limit) {
      const auto& s = jt.limit_force.spring;
      const auto& imp = jt.limit_force.impedance;
      const bool zero_impedance = std::fabs(imp.d0) < 0.001f &&
                                  (std::fabs(imp.dmax - imp.d0) < 0.001f || imp.width < 0.001f);
      if (zero_impedance && !(s.d > 0)) {
        m.tendon_limit_springs.push_back({t, jt.limit->lower, jt.limit->upper, s.k});
      } else {
        km::ForceDesc f;
        f.force_type = km::ForceType::ImpedanceSpring;
        f.coeff = {s.k, s.d, imp.d0, imp.dmax, imp.width, imp.middle, imp.power};
        m.tendon_limits.push_back({t, jt.limit->lower, jt.limit->upper, f});
      }
    }
    if (jt.spring) {
      float lo = 0, hi = 0;
      if (const auto* f = std::get_if<bsd::SpringLengthType::Fixed>(&jt.spring_length.value)) {
        if (std::isnan(f->value)) {
          return std::unexpected(CompileError::scene(
              fmt::format("Range lower bound must be less than or equal to upper bound: [{}, {}]",
                          f->value, f->value)));
        }
        lo = hi = f->value;
      } else if (const auto* r =
                     std::get_if<bsd::SpringLengthType::Range>(&jt.spring_length.value)) {
        lo = r->value.lower, hi = r->value.upper;
      }
      if (!(hi - lo >= 1e-6f)) {
        if (jt.spring->k > 0) m.tendon_springs.push_back({t, lo, jt.spring->k});
        if (jt.spring->d > 0) m.tendon_dampers.push_back({t, jt.spring->d});
      } else {
        km::ForceDesc f;
        f.force_type = km::ForceType::ForceSpring;
        f.coeff = {jt.spring->k, jt.spring->d, 0, 0, 0, 0, 0};
        m.tendon_limits.push_back({t, lo, hi, f});
      }
    }
    names.tendons.push_back({jt.name, t});
    if (jt.name) names.name_to_index[*jt.name] = t;
  }
  const bool any = !m.dof_tendons.empty();
  ctx.model.insert(std::move(m));
  ctx.model.insert(std::move(names));
  if (!any) return {};
  namespace kp = kavelune_core::pipeline;
  ctx.model.get_mut<kp::ExplicitForcePluginSet>().add(
      std::make_unique<TendonExplicitForcePlugin>());
  ctx.model.get_mut<kp::ConstraintPluginSet>().add(std::make_unique<TendonConstraintPlugin>());
  ctx.model.get_mut<kp::ImplicitDampingPluginSet>().add(
      std::make_unique<TendonImplicitDampingPlugin>());
  auto& step = ctx.pipelines.step;
  step.add_stage<UpdateTendonKinematics>({kavelune_core::stage_key<kp::ForwardKinematic>()});
  const kavelune_core::StageKey after[] = {kavelune_core::stage_key<UpdateTendonKinematics>()};
  step.add_dependency<kp::BuildExplicitForce>(after);
  step.add_dependency<kp::BuildImplicitDampingForce>(after);
  step.add_dependency<kp::BuildConstraints>(after);
  return {};
}

}  // namespace kavelune_tendon
