#include "kavelune-core/solver/mass_blocks.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"

namespace kavelune_core::solver {

using algebra_sparse::kNoParent;
using kavel_utils::fatal;

namespace {

// Column-major entry (row i, column j) of a d × d square.
inline std::size_t at(std::size_t i, std::size_t j, std::size_t d) {
  return i + j * d;
}

void check_block(std::span<const Real> h, std::size_t d, std::span<const uint64_t> parents) {
  if (h.size() < d * d || parents.size() != d) {
    fatal("mass block of dimension {} with {} values and {} parents", d, h.size(), parents.size());
  }
  for (std::size_t k = 0; k < d; ++k) {
    if (parents[k] != kNoParent && parents[k] >= k) {
      fatal("elimination tree parent {} of row {} is not below it", parents[k], k);
    }
  }
}

// Copies the diagonal and the (row, ancestor) entries of `src` into a zeroed
// `dst`; everything else stays zero.
void copy_pattern(std::span<const Real> src, std::span<Real> dst, std::size_t d,
                  std::span<const uint64_t> parents) {
  for (std::size_t j = 0; j < d; ++j) {
    dst[at(j, j, d)] = src[at(j, j, d)];
    for (uint64_t a = parents[j]; a != kNoParent; a = parents[a])
      dst[at(j, a, d)] = src[at(j, a, d)];
  }
}

}  // namespace

void ltl_factorize(std::span<Real> h, std::size_t d, std::span<const uint64_t> parents) {
  check_block(h, d, parents);
  for (std::size_t kk = d; kk-- > 0;) {
    const Real pivot = h[at(kk, kk, d)];
    if (pivot <= 0) {
      fatal("LTL factorization failed: NotPositiveDefinite {{ row: {}, col: {} }}", kk, kk);
    }
    const Real lkk = std::sqrt(pivot);
    h[at(kk, kk, d)] = lkk;
    for (uint64_t a = parents[kk]; a != kNoParent; a = parents[a]) h[at(kk, a, d)] /= lkk;
    for (uint64_t a = parents[kk]; a != kNoParent; a = parents[a]) {
      const Real lka = h[at(kk, a, d)];
      for (uint64_t b = a; b != kNoParent; b = parents[b]) {
        h[at(a, b, d)] -= lka * h[at(kk, b, d)];
      }
    }
  }
  for (std::size_t j = 1; j < d; ++j) {
    for (std::size_t i = 0; i < j; ++i) h[at(i, j, d)] = 0;
  }
}

void ltl_solve_in_place(std::span<const Real> l, std::size_t d, std::span<const uint64_t> parents,
                        std::span<Real> x) {
  if (x.size() != d) fatal("RHS must have {} elements", d);
  for (std::size_t k = d; k-- > 0;) {
    x[k] = x[k] / l[at(k, k, d)];
    for (uint64_t a = parents[k]; a != kNoParent; a = parents[a]) x[a] -= l[at(k, a, d)] * x[k];
  }
  for (std::size_t i = 0; i < d; ++i) {
    for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) x[i] -= l[at(i, a, d)] * x[a];
    x[i] = x[i] / l[at(i, i, d)];
  }
}

void ltl_inverse(std::span<Real> l, std::size_t d, std::span<const uint64_t> parents,
                 std::span<Real> out) {
  if (out.size() < d * d) fatal("Target must have {} rows", d);
  // X = L⁻¹ in place, column by column.
  for (std::size_t i = 0; i < d; ++i) {
    const Real xii = Real(1) / l[at(i, i, d)];
    for (std::size_t j = i + 1; j < d; ++j) {
      Real s = 0;
      for (uint64_t g = parents[j]; g != kNoParent && g >= i; g = parents[g]) {
        s += l[at(j, g, d)] * (g == i ? xii : l[at(g, i, d)]);
      }
      l[at(j, i, d)] = -s / l[at(j, j, d)];
    }
    l[at(i, i, d)] = xii;
  }
  // out = X Xᵀ; X is lower triangular, so entry (r, c) sums over t <= min(r, c).
  for (std::size_t c = 0; c < d; ++c) {
    for (std::size_t r = 0; r < d; ++r) {
      Real s = 0;
      const std::size_t m = std::min(r, c);
      for (std::size_t t = 0; t <= m; ++t) s += l[at(r, t, d)] * l[at(c, t, d)];
      out[at(r, c, d)] = s;
    }
  }
}

void invert_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                        std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool) {
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i);
    if (d == 0) continue;
    std::span<Real> block = h.block(i);
    auto parents = etree_parents.subspan(h.block_row_offsets[i], d);
    auto scratch = pool.take_float_buffer(d * d);
    copy_pattern(block, *scratch, d, parents);
    ltl_factorize(*scratch, d, parents);
    ltl_inverse(*scratch, d, parents, block);
  }
}

void solve_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                       std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool,
                       std::span<Real> x) {
  if (x.size() != h.dimension()) fatal("RHS must have {} elements", h.dimension());
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i);
    if (d == 0) continue;
    const uint64_t r0 = h.block_row_offsets[i];
    auto parents = etree_parents.subspan(r0, d);
    auto scratch = pool.take_float_buffer(d * d);
    copy_pattern(h.block(i), *scratch, d, parents);
    ltl_factorize(*scratch, d, parents);
    ltl_solve_in_place(*scratch, d, parents, x.subspan(r0, d));
  }
}

void block_mul_vec(const algebra_sparse::BlockDiagonal& h, std::span<const Real> x,
                   std::span<Real> out) {
  if (x.size() != h.dimension() || out.size() != h.dimension()) {
    fatal("block-diagonal product of dimension {} with vectors of {} and {}", h.dimension(),
          x.size(), out.size());
  }
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i), r0 = h.block_row_offsets[i];
    std::span<const Real> b = h.block(i);
    for (std::size_t r = 0; r < d; ++r) {
      Real s = 0;
      for (std::size_t c = 0; c < d; ++c) s += b[at(r, c, d)] * x[r0 + c];
      out[r0 + r] = s;
    }
  }
}

void block_mul_dense(const algebra_sparse::BlockDiagonal& h, std::span<const Real> m, std::size_t k,
                     std::span<Real> out) {
  const std::size_t n = h.dimension();
  if (m.size() != n * k || out.size() != n * k) {
    fatal("block-diagonal product: {} x {} operand for dimension {}", m.size(), k, n);
  }
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i), r0 = h.block_row_offsets[i];
    std::span<const Real> b = h.block(i);
    for (std::size_t col = 0; col < k; ++col) {
      for (std::size_t r = 0; r < d; ++r) {
        Real s = 0;
        for (std::size_t c = 0; c < d; ++c) s += b[at(r, c, d)] * m[r0 + c + col * n];
        out[r0 + r + col * n] = s;
      }
    }
  }
}

void free_velocity(SolverInput& in, std::span<Real> v_free) {
  const std::size_t nv = in.nv();
  if (v_free.size() != nv) fatal("free velocity of {} entries for {} dofs", v_free.size(), nv);
  auto& pool = *in.workspace_pool;
  auto w = pool.take_float_buffer(nv);
  auto p = pool.take_float_buffer(nv);
  for (std::size_t k = 0; k < nv; ++k) (*w)[k] = in.v[k] + in.applied_acceleration[k] * in.dt;
  block_mul_vec(in.mass_matrix, *w, *p);
  if (in.relative_dof_damping)
    apply_relative_damping(in.mass_matrix, *in.relative_dof_damping, in.dt);
  if (in.damping_jacobians.count() > 0) {
    apply_damping_jacobians(in.mass_matrix, in.etree_parents, in.damping_jacobians, in.dt);
  }
  invert_mass_blocks(in.mass_matrix, in.etree_parents, pool);
  for (std::size_t k = 0; k < nv; ++k) {
    (*p)[k] = (*p)[k] + (in.applied_force[k] - in.bias_force[k]) * in.dt;
  }
  block_mul_vec(in.mass_matrix, *p, v_free);
}

}  // namespace kavelune_core::solver
