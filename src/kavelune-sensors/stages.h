#pragma once
// The sensor stages. The kinematics stage runs after forward kinematics (in
// the step graph and the forward graph): it computes the sensor frames'
// poses and velocities and evaluates the kinematics batches. The dynamics
// stage runs after the contact forces: it computes the link accelerations
// when an accelerometer needs them and evaluates the dynamics batches.

#include <span>
#include <string_view>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/stage.h"
#include "kavelune-sensors/model.h"

namespace kavelune_sensors {

struct UpdateKinematicsSensorStage final : kavelune_core::StageOf<UpdateKinematicsSensorStage> {
  static constexpr std::string_view kTypePath =
      "kavelune_sensors::low::stage::kinematics::UpdateKinematicsSensorStage";
  void run(kavelune_core::RunContext& ctx) const override;
};

struct UpdateDynamicsSensorStage final : kavelune_core::StageOf<UpdateDynamicsSensorStage> {
  static constexpr std::string_view kTypePath =
      "kavelune_sensors::low::stage::dynamics::UpdateDynamicsSensorStage";
  void run(kavelune_core::RunContext& ctx) const override;
};

// Frame kinematics, each list resized to the frame count first.
void compute_frame_poses(std::span<const SensorFrame> frames,
                         const kavelune_core::data::GlobalTransforms& transforms,
                         std::vector<WorldPose>& poses);
void compute_frame_local_velocities(std::span<const SensorFrame> frames,
                                    const kavelune_core::data::LinkKinematics& links,
                                    std::vector<Vec6>& out);
void compute_frame_world_velocities(std::span<const WorldPose> poses, std::span<const Vec6> local,
                                    std::vector<Vec6>& out);

// Zeroes and evaluates every batch of `stage`, SensorData out of the world
// set meanwhile (it goes back also when a batch fails).
void evaluate_batches(const AnySet& model, AnySet& world, const AnySet& workspace,
                      SensorStage stage, std::optional<std::span<const Vec6>> link_accelerations);

}  // namespace kavelune_sensors
