#pragma once
// Pick-and-drag: an app casts a ray to grab a point of a link and then moves
// a target point; every step pulls the grabbed point toward the target
// through up to three soft constraint rows (one per world axis), solved with
// the other constraints through a spring on the point's acceleration.
//
// The plug-in installs PickDragConstraint into the model's constraint
// plug-ins; each world's drag state is a PickDrager, made by that world's
// first successful pick. The rows span the dofs of the grabbed link and its
// ancestors whose motion moves the point along the row's axis by more than
// 1e-4 per unit rate, so a point close to a joint axis still drags.
//
// Picking tests the ray against every primitive collider of the model
// (sphere, capsule, cylinder, box, ellipsoid, plane); mesh, SDF and
// height-field colliders are not picked.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/model/constraint.h"
#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-hl/compile/registry.h"

namespace kavelune {

struct PickRay {
  std::array<float, 3> origin{};
  std::array<float, 3> direction{1, 0, 0};  // unit
  float max_distance = 1e30f;
};

struct PickDrager {
  static constexpr std::string_view kTypePath = "kavelune::plugins::pickdrag::PickDrager";
  struct Grab {
    std::uint64_t link = 0;  // low-level link
    std::array<float, 3> local_point{};
  };
  std::optional<Grab> grab;
  std::vector<std::uint64_t> chain;  // the grabbed link up to, not including, link 0
  kavelune_core::model::ForceDesc force_model{kavelune_core::model::ForceType::AccelerationSpring,
                                              {1000, 100, 0, 0, 0, 0, 0}};
  std::array<float, 3> target{};

  // Grabs the point the ray hits first and returns it; nothing (state kept)
  // for a miss or a hit on a mocap body or the world.
  static std::optional<std::array<float, 3>> pick(const kavelune_core::AnySet& model,
                                                  kavelune_core::AnySet& world, const PickRay& ray);
  // Drops the grab; the next step pushes no row.
  void release();
};

struct PickDragConstraint final
    : kavelune_core::pipeline::PluginOf<PickDragConstraint,
                                        kavelune_core::pipeline::ConstraintPlugin> {
  static constexpr std::string_view kTypePath = "kavelune::plugins::pickdrag::PickDragConstraint";
  std::string_view name() const override { return "unnamed"; }
  bool enabled(const kavelune_core::AnySet&) const override { return true; }
  void push_constraints(kavelune_core::PushContext& ctx) const override;
  void after_solve(kavelune_core::AfterSolveContext&) const override {}
};

std::expected<void, kavelune_hl::CompileError> build_pick_drag(kavelune_hl::CompileContext& ctx);

}  // namespace kavelune
