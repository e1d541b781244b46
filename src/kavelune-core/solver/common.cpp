#include "kavelune-core/solver/common.h"

#include <algorithm>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

using kavel_utils::fatal;

std::size_t UnilateralRows::row_count() const {
  std::size_t n = J_uni.rows();
  for (std::size_t len :
       {uni_tangent_friction.size(), uni_bounciness.size(), uni_position_error.size(),
        uni_inv_eff_mass_scale.size(), uni_inv_eff_mass_add.size(), uni_lambda_lower_bound.size(),
        uni_lambda_upper_bound.size()}) {
    if (len != n)
      fatal("assertion `left == right` failed: unilateral row arrays ({} != {})", len, n);
  }
  return n;
}

std::size_t EqualityRows::row_count() const {
  std::size_t n = J_eq.rows();
  for (std::size_t len :
       {eq_position_error.size(), eq_inv_eff_mass_scale.size(), eq_inv_eff_mass_add.size()}) {
    if (len != n) fatal("assertion `left == right` failed: equality row arrays ({} != {})", len, n);
  }
  return n;
}

void check_damping_jacobians(const DampingJacobians& d, std::size_t num_mass_groups) {
  if (d.count() == 0) return;
  std::size_t rows = d.rows == nullptr ? 0 : d.rows->count() - std::min(d.first, d.rows->count());
  if (rows < d.count()) fatal("jacobian length must equal damping length");
  if (d.mass_groups.size() != d.count()) {
    fatal("articulation_indices length must equal num_damping_forces");
  }
  for (uint64_t g : d.mass_groups) {
    if (g >= num_mass_groups) {
      fatal("mass group index {} out of bounds (num_mass_groups = {})", g, num_mass_groups);
    }
  }
}

void SolverInput::validate() const {
  const std::size_t n = nv();
  if (rows) {
    std::size_t n_uni = rows->unilateral.row_count();
    std::size_t n_eq = rows->equality.row_count();
    if (lambda.size() != n_uni) fatal("assertion failed: lambda.len() == n_uni");
    if (eq_lambda.size() != n_eq) fatal("assertion failed: eq_lambda.len() == n_eq");
    if (rows->equality.J_eq.n_cols != n) fatal("assertion failed: J_eq.n_cols == nv");
    if (rows->unilateral.J_uni.n_cols != n) fatal("assertion failed: J_uni.n_cols == nv");
  }
  if (bias_force.size() != n) fatal("assertion failed: bias_force.len() == nv");
  if (applied_acceleration.size() != n) fatal("assertion failed: applied_acceleration.len() == nv");
  check_damping_jacobians(damping_jacobians, mass_matrix.block_count());
}

void apply_relative_damping(const algebra_sparse::BlockDiagonal& h, std::span<const Real> r,
                            Real dt) {
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    std::span<Real> b = h.block(i);
    uint64_t d = h.block_dim(i), off = h.block_row_offsets[i];
    for (uint64_t k = 0; k < d; ++k) {
      kavel_utils::check_index(off + k, r.size(), "relative dof damping");
      Real& hkk = b[k + k * d];
      hkk = (r[off + k] * hkk) * dt + hkk;
    }
  }
}

void apply_relative_damping_with_rhs(const algebra_sparse::BlockDiagonal& h,
                                     std::span<const Real> r, Real dt, std::span<const Real> v,
                                     std::span<Real> rhs) {
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    std::span<Real> b = h.block(i);
    uint64_t d = h.block_dim(i), off = h.block_row_offsets[i];
    for (uint64_t k = 0; k < d; ++k) {
      uint64_t gk = off + k;
      kavel_utils::check_index(gk, std::min({r.size(), v.size(), rhs.size()}), "damped dof");
      Real& hkk = b[k + k * d];
      Real g = r[gk] * hkk;
      rhs[gk] = rhs[gk] - v[gk] * g;
      hkk = g * dt + hkk;
    }
  }
}

namespace {

void damping_rows(const algebra_sparse::BlockDiagonal& h, std::span<uint64_t> etree_parents,
                  const DampingJacobians& d, Real dt, std::span<const Real> v,
                  std::span<Real> rhs) {
  for (std::size_t i = 0; i < d.count(); ++i) {
    Real c = d.dampings[i];
    if (c == 0) continue;
    uint64_t g = d.mass_groups[i];
    std::span<Real> block = h.block(g);
    uint64_t dim = h.block_dim(g), off = h.block_row_offsets[g];
    if (off + dim > etree_parents.size()) fatal("elimination tree shorter than its blocks");
    algebra_sparse::SparseVector row = d.row(i);
    std::span<uint64_t> tree = etree_parents.subspan(off, dim);
    for (std::size_t a = 0; a < row.indices.size(); ++a) {
      kavel_utils::check_index(row.indices[a], dim, "damping column");
    }
    for (std::size_t a = 1; a < row.indices.size(); ++a) {
      algebra_sparse::EliminationTree::link(tree, row.indices[a - 1], row.indices[a]);
    }
    if (!rhs.empty()) {
      Real u = 0;
      for (std::size_t a = 0; a < row.indices.size(); ++a) {
        u += row.values[a] * v[off + row.indices[a]];
      }
      for (std::size_t a = 0; a < row.indices.size(); ++a) {
        rhs[off + row.indices[a]] -= c * row.values[a] * u;
      }
    }
    Real s = dt * c;
    for (std::size_t a = 0; a < row.indices.size(); ++a) {
      uint64_t ja = row.indices[a];
      Real sa = s * row.values[a];
      block[ja + ja * dim] += row.values[a] * sa;
      for (std::size_t b = a + 1; b < row.indices.size(); ++b) {
        uint64_t jb = row.indices[b];
        Real amount = row.values[b] * sa;
        block[ja + jb * dim] += amount;
        block[jb + ja * dim] += amount;
      }
    }
  }
}

}  // namespace

void apply_damping_jacobians(const algebra_sparse::BlockDiagonal& h,
                             std::span<uint64_t> etree_parents, const DampingJacobians& d,
                             Real dt) {
  damping_rows(h, etree_parents, d, dt, {}, {});
}

void apply_damping_jacobians_with_rhs(const algebra_sparse::BlockDiagonal& h,
                                      std::span<uint64_t> etree_parents, const DampingJacobians& d,
                                      Real dt, std::span<const Real> v, std::span<Real> rhs) {
  if (rhs.size() != h.dimension() || v.size() != h.dimension()) {
    fatal("damping right-hand side must have {} elements", h.dimension());
  }
  damping_rows(h, etree_parents, d, dt, v, rhs);
}

void regularise_diagonal(std::span<Real> a, std::size_t rows, std::size_t stride,
                         std::span<const Real> scale, std::span<const Real> add) {
  if (scale.size() < rows || add.size() < rows) fatal("regularisation arrays shorter than rows");
  for (std::size_t k = 0; k < rows; ++k) {
    std::size_t at = k + k * stride;
    kavel_utils::check_index(at, a.size(), "Delassus diagonal");
    a[at] = a[at] * scale[k] + add[k];
  }
}

}  // namespace kavelune_core
