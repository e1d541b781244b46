#include "kavelune-sensors/stages.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/algorithm/inertia.h"
#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/model/options.h"

namespace kavelune_sensors {

namespace kd = kavelune_core::data;
namespace km = kavelune_core::model;
using kavel_utils::check_index;
using kavel_utils::fatal;

void compute_frame_poses(std::span<const SensorFrame> frames, const kd::GlobalTransforms& t,
                         std::vector<WorldPose>& poses) {
  poses.resize(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const SensorFrame& f = frames[i];
    check_index(f.link, t.items.size(), "link poses");
    const Mat3 Rg = t.items[f.link].E.transpose();
    poses[i] = {Rg * f.rotation, Rg * f.translation + t.items[f.link].r};
  }
}

void compute_frame_local_velocities(std::span<const SensorFrame> frames,
                                    const kd::LinkKinematics& links, std::vector<Vec6>& out) {
  out.resize(frames.size(), Vec6::Zero());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const SensorFrame& f = frames[i];
    check_index(f.link, links.velocities.size(), "link velocities");
    const Vec3 w = links.velocities[f.link].head<3>();
    const Vec3 v = links.velocities[f.link].tail<3>();
    out[i].head<3>() = f.rotation.transpose() * w;
    out[i].tail<3>() = f.rotation.transpose() * (v + w.cross(f.translation));
  }
}

void compute_frame_world_velocities(std::span<const WorldPose> poses, std::span<const Vec6> local,
                                    std::vector<Vec6>& out) {
  out.resize(poses.size(), Vec6::Zero());
  for (std::size_t i = 0; i < out.size(); ++i) {
    check_index(i, local.size(), "sensor frame velocities");
    out[i].head<3>() = poses[i].R * local[i].head<3>();
    out[i].tail<3>() = poses[i].R * local[i].tail<3>();
  }
}

void evaluate_batches(const AnySet& model, AnySet& world, const AnySet& workspace,
                      SensorStage stage, std::optional<std::span<const Vec6>> link_accelerations) {
  const auto& sm = model.get<SensorModel>();
  kavelune_core::Detached<SensorData> data(world);
  for (std::size_t i = 0; i < sm.batches.size(); ++i) {
    const SensorBatch& b = *sm.batches[i];
    if (b.stage() != stage) continue;
    check_index(i, sm.batch_offsets.size(), "sensor batch offsets");
    const std::size_t start = sm.batch_offsets[i], n = b.output_len();
    if (start + n > data->values.size()) {
      fatal("range end index {} out of range for slice of length {}", start + n,
            data->values.size());
    }
    const std::span<Real> out = std::span<Real>(data->values).subspan(start, n);
    std::fill(out.begin(), out.end(), Real(0));
    b.evaluate(SensorEvalContext{model, world, workspace, sm, out, link_accelerations});
  }
}

void UpdateKinematicsSensorStage::run(kavelune_core::RunContext& ctx) const {
  auto& fk = ctx.workspace.get_or_insert_with<SensorFrameKinematics>(
      [] { return SensorFrameKinematics{}; });
  const auto& sm = ctx.model.get<SensorModel>();
  const std::uint8_t f = sm.required;
  if (f & (required::kFramePoses | required::kFrameWorldVelocities)) {
    compute_frame_poses(sm.frames, ctx.data.get<kd::GlobalTransforms>(), fk.poses);
  }
  if (f & (required::kFrameLocalVelocities | required::kFrameWorldVelocities)) {
    compute_frame_local_velocities(sm.frames, ctx.data.get<kd::LinkKinematics>(),
                                   fk.local_velocities);
  }
  if (f & required::kFrameWorldVelocities) {
    compute_frame_world_velocities(fk.poses, fk.local_velocities, fk.world_velocities);
  }
  evaluate_batches(ctx.model, ctx.data, ctx.workspace, SensorStage::Kinematics, std::nullopt);
}

namespace {
struct LinkAccelerations {
  std::vector<Vec6> items;
  void clear() {}  // keeps its values; every step overwrites them
};
struct LinkForces {
  std::vector<Vec6> items;
  std::vector<Real> bias;
  void clear() {}
};
}  // namespace

void UpdateDynamicsSensorStage::run(kavelune_core::RunContext& ctx) const {
  const auto& sm = ctx.model.get<SensorModel>();
  if (!(sm.required & required::kLinkAccelerations)) {
    evaluate_batches(ctx.model, ctx.data, ctx.workspace, SensorStage::Dynamics, std::nullopt);
    return;
  }
  auto& pool = kavel_utils::object_pool_slot();
  auto acc = pool.checkout<LinkAccelerations>();
  {
    auto forces = pool.checkout<LinkForces>();
    const auto& options = ctx.model.get<km::Options>();
    Vec3 g = Vec3::Zero();
    if (!options.disable_gravity) {
      const auto* over = ctx.data.try_get<km::GravityOverride>();
      const auto& src = over ? over->gravity : options.gravity;
      g = Vec3(src[0], src[1], src[2]);
    }
    const auto& lk = ctx.data.get<kd::LinkKinematics>();
    const auto& dyn = ctx.data.get<kd::DynamicsData>();
    const auto& dofs = ctx.data.get<kd::DofKinematics>();
    const auto* scene = ctx.data.try_get<km::LowPhyScene>();
    if (scene == nullptr) scene = &ctx.model.get<km::LowPhyScene>();
    const auto* inertias = ctx.data.try_get<km::LinkInertias>();
    if (inertias == nullptr) inertias = &ctx.model.get<km::LinkInertias>();
    Vec6 base;
    base.head<3>().setZero();
    base.tail<3>() = -g;
    acc.get().items.assign(scene->links.size(), Vec6::Zero());
    forces.get().items.assign(scene->links.size(), Vec6::Zero());
    kavelune_core::algorithm::BiasInputs in{dofs.dof_acc, lk, dyn.link_forces, base};
    kavelune_core::algorithm::compute_bias_forces(*scene, inertias->items, in, forces.get().bias,
                                                  acc.get().items, forces.get().items);
  }
  evaluate_batches(ctx.model, ctx.data, ctx.workspace, SensorStage::Dynamics,
                   std::span<const Vec6>(acc.get().items));
}

}  // namespace kavelune_sensors
