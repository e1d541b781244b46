#pragma once
// kavelune-conveyor: bodies whose surface carries what touches them. Each
// conveyor is an instance of the scene extension "kavelune.conveyor": a body,
// a one-dof joint whose velocity drives the surface, a direction (straight)
// or a rotation axis through a point (circular), and a gain. Every step,
// each contact of a conveyor collider gets a surface velocity record
// (joint dof, gain · direction) that the contact's friction rows use, and
// the conveyor joint joins the island of the bodies it touches.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-core/stage.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_conveyor {

namespace kc = kavelune_core;
namespace kp = kavelune_core::pipeline;
using Index = std::uint64_t;

enum class ConveyorType : std::uint8_t { Straight = 0, Circular = 1 };

struct ConveyorEntry {
  Index joint = 0;
  Index collider = 0;
  Index link = 0;
  float gain = 1;
  std::array<float, 3> axis{1, 0, 0};  // unit, in the link's frame
  std::array<float, 3> rollpos{};      // in the link's frame
  ConveyorType type = ConveyorType::Straight;
};

struct ConveyorDesc {
  std::string body;
  std::string joint;
  std::optional<std::string> name;
  std::array<float, 3> axis{1, 0, 0};
  std::array<float, 3> rollpos{};
  float gain = 1;
  ConveyorType type = ConveyorType::Straight;
};

struct ConveyorModel {
  static constexpr std::string_view kTypePath = "kavelune_conveyor::ConveyorModel";
  std::vector<ConveyorEntry> entries;
  std::vector<ConveyorDesc> descs;
};

struct ComputeSurfaceVels final : kc::StageOf<ComputeSurfaceVels> {
  static constexpr std::string_view kTypePath = "kavelune_conveyor::ComputeSurfaceVels";
  void run(kc::RunContext& ctx) const override;
};

struct ConveyorConstraintPlugin final
    : kp::PluginOf<ConveyorConstraintPlugin, kp::ConstraintPlugin> {
  static constexpr std::string_view kTypePath = "kavelune_conveyor::ConveyorConstraintPlugin";
  std::string_view name() const override { return "unnamed"; }
  bool enabled(const kc::AnySet& model) const override;
  void prepare(kp::UnionContext& ctx) const override;
  void push_constraints(kp::PushContext&) const override {}
  void after_solve(kp::AfterSolveContext&) const override {}
};

// Spelled as the registry knows it.
struct ConvyorModelBuilder {
  static constexpr std::string_view kTypePath = "kavelune_conveyor::ConvyorModelBuilder";
  // The plug-ins that must be built first, by type path.
  static std::vector<std::string_view> dependencies() {
    return {"kavelune_collision::builder::ContactModelBuilder"};
  }
  std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) const;
};

}  // namespace kavelune_conveyor
