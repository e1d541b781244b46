#pragma once
// Position integration: after the solve has written a world's new joint
// velocities, joint positions advance by one step with those velocities
// (semi-implicit Euler). Ball-joint rotations move on the unit quaternion and
// are renormalised; every other coordinate moves linearly.

#include <cstddef>
#include <span>

#include "kavel-utils/real.h"

namespace kavelune_core::solver {

using kavel_utils::Real;

// positions[p + k] += velocities[v + k] * h for k < count.
void integrate_linear(std::span<Real> positions, std::size_t p, std::span<const Real> velocities,
                      std::size_t v, std::size_t count, Real h);

// The quaternion (x, y, z, w) at positions[p..p+4) turned by the angular
// velocity at velocities[v..v+3), given in the joint's child frame:
// q' = q + h/2 q (0, w), then normalised.
void integrate_quaternion(std::span<Real> positions, std::size_t p,
                          std::span<const Real> velocities, std::size_t v, Real h);

}  // namespace kavelune_core::solver

namespace kavelune_core::model {
struct LowPhyScene;
}

namespace kavelune_core::solver {

// Advances every link's joint by one step (link 0, the world link, has none).
void integrate_positions(const model::LowPhyScene& scene, std::span<const Real> velocities,
                         std::span<Real> positions, Real h);

}  // namespace kavelune_core::solver
