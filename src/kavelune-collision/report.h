#pragma once
// Contact reports: per world, snapshots of the last step's contact forces
// and collider contact index, taken while the model's report toggles ask for
// them. The snapshot and ContactData always come from the same detection
// run: the forward pass, which detects contacts again, also rebuilds the
// report (with an empty force list, since it solves nothing).

#include <optional>
#include <string_view>
#include <vector>

#include "kavelune-collision/data.h"
#include "kavelune-collision/type_paths.h"
#include "kavelune-core/stage.h"

namespace kavelune_collision {

struct ContactForcesReport {
  std::vector<Vec3> forces;   // per contact entry, N, world
  std::vector<Vec3> torques;  // per contact entry, N·m, world
};

struct ContactReport {
  static constexpr std::string_view kTypePath = type_paths::kContactReport;
  std::optional<ContactForcesReport> contact_forces;
  std::optional<ColliderContactIndex> contacting_geoms;
};

struct ContactReportStage final : kavelune_core::StageOf<ContactReportStage> {
  static constexpr std::string_view kTypePath = type_paths::kContactReportStage;
  void run(kavelune_core::RunContext& ctx) const override;
};

}  // namespace kavelune_collision
