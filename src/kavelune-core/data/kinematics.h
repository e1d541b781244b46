#pragma once
// A world's kinematic state and what the forward pass derives from it.
//
// Positions and velocities are the world's own; link poses, link velocities
// and dof world axes are recomputed by the forward pass and read by nearly
// every later stage. Buffers are sized when the world is created; the passes
// only overwrite them and allocate nothing after their first run.

#include <span>
#include <string_view>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/spatial.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::data {

struct DofKinematics {
  static constexpr std::string_view kTypePath = type_paths::kDofKinematics;
  std::vector<Real> dof_pos;  // num_dof_pos
  std::vector<Real> dof_vel;  // num_dof_vel
  std::vector<Real> dof_acc;  // num_dof_vel
};

struct LinkKinematics {
  static constexpr std::string_view kTypePath = type_paths::kLinkKinematics;
  std::vector<SpatialTransform> local_poses;  // parent -> link, joint motion included
  std::vector<Vec6> velocities;               // in the link's own frame
  std::vector<Vec6> joint_velocities;         // S q', in the link's frame
};

// One world-to-link transform per link, then one pose per mocap.
struct GlobalTransforms {
  static constexpr std::string_view kTypePath = type_paths::kGlobalTransforms;
  std::vector<SpatialTransform> items;
};

// Six numbers per dof: its motion axis in world coordinates, linear part at
// the world origin.
struct DofWorldAxes {
  static constexpr std::string_view kTypePath = type_paths::kDofWorldAxes;
  std::vector<Real> axes;
};

std::vector<Real> default_joint_positions(std::span<const model::SceneJoint> joints);
std::vector<Real> zero_dof_vector(std::span<const model::SceneJoint> joints);
std::vector<SpatialTransform> new_link_pose_buffer(const model::LowPhyScene& scene);
void resize_link_pose_buffer(std::vector<SpatialTransform>& buffer, std::size_t n);
LinkKinematics new_link_kinematics(std::size_t link_count);

// Copies values into [start, start + count); a range past the end is fatal
// and writes nothing.
void write_f32_range(std::span<Real> dst, std::size_t start, std::span<const Real> values);

// Joint transform X_J and its velocity term S q' for one joint.
model::JointMotion joint_motion(const model::SceneJoint& joint, const Real* q, const Real* qd);

// Poses and velocities of every link.
void forward_kinematics_chain(const model::LowPhyScene& scene, LinkKinematics& links,
                              GlobalTransforms& transforms, const DofKinematics& dofs);

// Poses only, for a position vector that is not a world's; the buffer comes
// from the thread's pool and goes back when released.
kavel_utils::Pooled<std::vector<SpatialTransform>> forward_kinematics(
    const model::LowPhyScene& scene, std::span<const Real> dof_pos,
    kavel_utils::WorkspacePool& pool);

void compute_dof_world_axes(const model::LowPhyScene& scene,
                            std::span<const SpatialTransform> transforms, DofWorldAxes& out);

}  // namespace kavelune_core::data
