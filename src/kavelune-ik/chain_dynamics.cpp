#include "kavelune-ik/chain_dynamics.h"

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"

namespace kavelune_ik {

namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

const km::Articulation* chain_articulation(const IkChain& c) {
  if (c.chain.links.empty()) return nullptr;
  const km::Index link = c.chain.links.front();
  check_index(link, c.scene.link_to_articulation.size(), "link articulation");
  const km::Index a = c.scene.link_to_articulation[link];
  check_index(a, c.scene.articulations.size(), "articulation");
  return &c.scene.articulations[a];
}

// out[i] = src[idx[i]], every index checked against src.
template <class Src, class Idx>
void gather(const Src& src, const Idx& idx, ChainVector& out, const char* what) {
  out.resize(Eigen::Index(idx.size()));
  for (std::size_t i = 0; i < idx.size(); ++i) {
    check_index(idx[i], src.size(), what);
    out[Eigen::Index(i)] = src[idx[i]];
  }
}

}  // namespace

void gather_chain_inertia(const IkChain& c,
                          const kavelune_core::pipeline::InertiaMatrixBiasForce& inertia,
                          ChainMatrix& M) {
  const std::size_t n = c.num_dofs();
  M.resize(Eigen::Index(n), Eigen::Index(n));
  const km::Articulation* art = chain_articulation(c);
  if (art == nullptr) return;
  const auto& dofs = c.chain.dof_vel_indices;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const km::Index di = dofs[i], dj = dofs[j];
      if (di < art->dof_start || di - art->dof_start >= art->ndof || dj < art->dof_start ||
          dj - art->dof_start >= art->ndof) {
        fatal("Matrix index out of bounds.");
      }
      const std::size_t at =
          art->mass_matrix_offset + (di - art->dof_start) + (dj - art->dof_start) * art->ndof;
      check_index(at, inertia.mass_matrix.size(), "mass matrix");
      M(Eigen::Index(i), Eigen::Index(j)) = inertia.mass_matrix[at];
    }
  }
}

void gather_chain_bias(const IkChain& c,
                       const kavelune_core::pipeline::InertiaMatrixBiasForce& inertia,
                       ChainVector& b) {
  gather(inertia.bias_forces, c.chain.dof_vel_indices, b, "bias force");
}

void gather_chain_positions(const IkChain& c, const kavelune_core::AnySet& world, ChainVector& q) {
  gather(world.get<kd::DofKinematics>().dof_pos, c.chain.dof_pos_indices, q, "dof position");
}

void gather_chain_velocities(const IkChain& c, const kavelune_core::AnySet& world,
                             ChainVector& qd) {
  gather(world.get<kd::DofKinematics>().dof_vel, c.chain.dof_vel_indices, qd, "dof velocity");
}

void world_point_jacobian(const IkChain& c, const kavelune_core::AnySet& world, const Vec3& P,
                          ChainJacobian& J) {
  const auto& axes = world.get_data<kd::DofWorldAxes>().axes;
  const auto& dofs = c.chain.dof_vel_indices;
  J.resize(6, Eigen::Index(dofs.size()));
  for (std::size_t j = 0; j < dofs.size(); ++j) {
    const std::size_t k = dofs[j];
    if (6 * k + 6 > axes.size()) {
      fatal("range end index {} out of range for slice of length {}", 6 * k + 6, axes.size());
    }
    const Vec3 w(axes[6 * k], axes[6 * k + 1], axes[6 * k + 2]);
    const Vec3 v(axes[6 * k + 3], axes[6 * k + 4], axes[6 * k + 5]);
    J.col(Eigen::Index(j)).head<3>() = w;
    J.col(Eigen::Index(j)).tail<3>() = v + w.cross(P);
  }
}

}  // namespace kavelune_ik
