#pragma once
// The tendon stage and plug-ins of the step: kinematics after forward
// kinematics, then limit and friction-loss rows ("tendon"), spring forces
// ("tendon") and damper terms (implicit damping).

#include <string_view>

#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-core/stage.h"
#include "kavelune-tendon/low/model.h"

namespace kavelune_tendon {

namespace kc = kavelune_core;
namespace kp = kavelune_core::pipeline;

struct UpdateTendonKinematics final : kc::StageOf<UpdateTendonKinematics> {
  static constexpr std::string_view kTypePath =
      "kavelune_tendon::low::plugin::UpdateTendonKinematics";
  void run(kc::RunContext& ctx) const override;
};

struct TendonConstraintPlugin final : kp::PluginOf<TendonConstraintPlugin, kp::ConstraintPlugin> {
  static constexpr std::string_view kTypePath =
      "kavelune_tendon::low::plugin::TendonConstraintPlugin";
  std::string_view name() const override { return "tendon"; }
  bool enabled(const kc::AnySet& model) const override;
  void prepare(kp::UnionContext& ctx) const override;
  void push_constraints(kp::PushContext& ctx) const override;
  void after_solve(kp::AfterSolveContext& ctx) const override;
};

struct TendonExplicitForcePlugin final
    : kp::PluginOf<TendonExplicitForcePlugin, kp::ExplicitForcePlugin> {
  static constexpr std::string_view kTypePath =
      "kavelune_tendon::low::plugin::TendonExplicitForcePlugin";
  std::string_view name() const override { return "tendon"; }
  bool enabled(const kc::AnySet&) const override { return true; }
  void compute(kp::ExplicitForceContext& ctx) const override;
};

struct TendonImplicitDampingPlugin final
    : kp::PluginOf<TendonImplicitDampingPlugin, kp::ImplicitDampingForcePlugin> {
  static constexpr std::string_view kTypePath =
      "kavelune_tendon::low::plugin::TendonImplicitDampingPlugin";
  std::string_view name() const override { return "unnamed"; }
  bool enabled(const kc::AnySet& model) const override;
  void compute(kp::DampingContext& ctx) const override;
  void union_hook(kp::UnionContext& ctx) const override;
};

// Joins the articulations of a tendon's nodes, first node with each other.
void union_tendon(kp::UnionContext& ctx, const DofTendon& tendon, bool mass_groups);

}  // namespace kavelune_tendon
