#include "kavelune-core/solver/integrate.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace kavelune_core::solver {

void integrate_linear(std::span<Real> positions, std::size_t p, std::span<const Real> velocities,
                      std::size_t v, std::size_t count, Real h) {
  if (p + count > positions.size() || v + count > velocities.size()) {
    kavel_utils::fatal("joint coordinates [{}, {}) / [{}, {}) outside {} positions / {} velocities",
                       p, p + count, v, v + count, positions.size(), velocities.size());
  }
  for (std::size_t k = 0; k < count; ++k)
    positions[p + k] = positions[p + k] + velocities[v + k] * h;
}

void integrate_quaternion(std::span<Real> positions, std::size_t p,
                          std::span<const Real> velocities, std::size_t v, Real h) {
  if (p + 4 > positions.size() || v + 3 > velocities.size()) {
    kavel_utils::fatal(
        "ball joint coordinates [{}, {}) / [{}, {}) outside {} positions / {} velocities", p, p + 4,
        v, v + 3, positions.size(), velocities.size());
  }
  const Real x = positions[p], y = positions[p + 1], z = positions[p + 2], w = positions[p + 3];
  const Real a = velocities[v], b = velocities[v + 1], c = velocities[v + 2];
  const Real hh = h / Real(2);
  const Real nx = x + hh * (w * a + y * c - z * b);
  const Real ny = y + hh * (w * b + z * a - x * c);
  const Real nz = z + hh * (w * c + x * b - y * a);
  const Real nw = w - hh * (x * a + y * b + z * c);
  const Real norm = std::sqrt(nx * nx + ny * ny + nz * nz + nw * nw);
  positions[p] = nx / norm;
  positions[p + 1] = ny / norm;
  positions[p + 2] = nz / norm;
  positions[p + 3] = nw / norm;
}

}  // namespace kavelune_core::solver

#include "kavelune-core/model/scene.h"

namespace kavelune_core::solver {

void integrate_positions(const model::LowPhyScene& scene, std::span<const Real> velocities,
                         std::span<Real> positions, Real h) {
  if (scene.links.empty()) kavel_utils::fatal("scene without links");
  for (std::size_t l = 1; l < scene.links.size(); ++l) {
    const auto j = scene.links[l].joint;
    kavel_utils::check_index(j, scene.joints.size(), "link joint");
    const model::SceneJoint& joint = scene.joints[j];
    switch (joint.kind) {
      case model::JointKind::Hinge:
      case model::JointKind::Slide:
        integrate_linear(positions, joint.dof_pos_index, velocities, joint.dof_vel_index, 1, h);
        break;
      case model::JointKind::T3:
        integrate_linear(positions, joint.dof_pos_index, velocities, joint.dof_vel_index, 3, h);
        break;
      case model::JointKind::R3:
        integrate_quaternion(positions, joint.dof_pos_index, velocities, joint.dof_vel_index, h);
        break;
    }
  }
}

}  // namespace kavelune_core::solver
