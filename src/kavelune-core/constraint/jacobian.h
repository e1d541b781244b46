#pragma once
// Helpers with which plug-ins build Jacobian rows over the dofs of two link
// chains (contacts, equality constraints, tendons): the dofs of a chain with
// their world axes, the relative point velocity along a direction, the
// rotational error row of orientation constraints, and tangent frames.
//
// A chain is a list of link indices from a link towards its root (as
// collect_link_chain gives it); its dofs are visited root first. Dof world
// axes are six numbers per dof, angular part first, the linear part being the
// velocity of the point at the world origin (DofWorldAxes). Rows are dense,
// one value per dof; plug-ins pass the non-zero entries to the buffer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kavelune-core/spatial.h"

namespace kavelune_core {

namespace model {
struct LowPhyScene;
}

struct ChainDof {
  uint64_t dof = 0;
  std::span<const Real, 6> axis;  // (ω; v) in world coordinates
};

// Yields the dofs of the chain's links, walking the link list from its last
// element to its first, each link's joint dofs in order.
class ChainDofIter {
 public:
  ChainDofIter(const model::LowPhyScene& scene, std::span<const Real> dof_world_axes,
               std::span<const uint64_t> chain);
  // The next dof, or nothing at the end. A link, joint or dof outside its
  // table is fatal.
  std::optional<ChainDof> next();

 private:
  const model::LowPhyScene& scene_;
  std::span<const Real> axes_;
  std::span<const uint64_t> chain_;
  std::size_t links_left_;
  uint64_t dof_ = 0;
  uint64_t dof_end_ = 0;
};

struct ChainPair {
  const model::LowPhyScene& scene;
  std::span<const uint64_t> chain_a;
  std::span<const uint64_t> chain_b;
  std::span<const Real> dof_world_axes;
};

// Adds to `row` the Jacobian of n · (velocity of point b on chain B −
// velocity of point a on chain A); points and direction in world coordinates.
void jacobian_dof_rows(std::span<Real> row, const ChainPair& chains, const Vec3& a, const Vec3& b,
                       const Vec3& n);

// Adds the rotational-error row of orientation (weld) constraints: for every
// dof with world angular axis ω, g = e · vec((½ q ⊗ (ω, 0)) ⊗ a); chain A dofs
// get +c·g, chain B dofs −c·g. Quaternions are (x, y, z, w).
void jacobian_rows_for_chain(std::span<Real> row, const ChainPair& chains,
                             const std::array<Real, 4>& a, const std::array<Real, 4>& q,
                             const Vec3& e, Real c);

// Two unit tangents (t1, t2) completing the unit direction n: the helper
// axis is X when |n.x| < 0.9, else Y; t1 = normalize(n × helper), t2 = n × t1.
std::pair<Vec3, Vec3> frame_from_direction(const Vec3& n);

// `count` unit directions about the unit normal n (out is cleared first):
// t = normalize(n × helper) as above, then t rotated right-handedly about n
// by k·π/count for k = 0 .. count − 1.
void friction_cone_directions(const Vec3& n, std::size_t count, std::vector<Vec3>& out);

// What a contact-like source hands init_contact_row_frame; the rest of the
// source record is its caller's.
struct ContactRowSource {
  uint64_t id = 0;
  std::array<uint64_t, 2> pair{};
  Vec3 point = Vec3::Zero();      // r, world
  Vec3 direction = Vec3::Zero();  // n, world
};

struct ContactRowFrame {
  uint64_t id = 0;
  std::array<uint64_t, 2> pair{};
  Vec6 row = Vec6::Zero();  // (r × n; n)
};

ContactRowFrame init_contact_row_frame(const ContactRowSource& source);

}  // namespace kavelune_core
