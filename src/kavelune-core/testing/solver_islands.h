#pragma once
// Islands built directly as island-ordered solver data: mass-group blocks
// with their elimination trees, and rows given as (dof, value) lists.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kavelune-core/solver/islanded_solve.h"

namespace kavelune_core::solver::testing {

inline constexpr Real kInf = std::numeric_limits<Real>::infinity();

using Entries = std::vector<std::pair<std::uint64_t, Real>>;

struct MassGroup {
  std::size_t dim = 0;
  std::vector<Real> h;                 // dim × dim, column-major, symmetric
  std::vector<std::uint64_t> parents;  // local elimination tree
};

// A planar chain of `n` hinges about one axis, straight, each link `len` long
// with mass `m` at its far end and rotational inertia `inertia`:
// H_ij = Σ_{k ≥ max(i,j)} m·len²·(k−i+1)(k−j+1) + inertia.
inline MassGroup planar_chain(std::size_t n, Real m, Real len, Real inertia) {
  MassGroup g{n, std::vector<Real>(n * n, 0), std::vector<std::uint64_t>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    g.parents[i] = i == 0 ? algebra_sparse::kNoParent : i - 1;
    for (std::size_t j = 0; j < n; ++j) {
      double s = 0;
      for (std::size_t k = std::max(i, j); k < n; ++k)
        s += double(m) * len * len * double(k - i + 1) * double(k - j + 1) + inertia;
      g.h[i + j * n] = Real(s);
    }
  }
  return g;
}

struct RowSpec {
  Entries entries;  // island dof, value (ascending dofs)
  UnilateralRowInfo info;
};
struct EqRowSpec {
  Entries entries;
  EqualityRowInfo info;
};

struct IslandSpec {
  std::vector<MassGroup> groups;
  std::vector<Real> v, applied_force, bias_force;  // per dof (empty: zeros)
  std::vector<RowSpec> uni;
  std::vector<EqRowSpec> eq;
  std::vector<Real> lambda, eq_lambda;  // warm starts (empty: zeros)
};

// One world holding the given islands in order.
inline IslandedSolverData make_islands(const std::vector<IslandSpec>& islands) {
  IslandedSolverData s;
  std::size_t nd = 0, nb = 0;
  for (const auto& is : islands)
    for (const auto& g : is.groups) nd += g.dim, nb += g.dim * g.dim;
  s.reset(nd, nb);
  std::vector<std::uint64_t> identity(nd);
  for (std::size_t i = 0; i < nd; ++i) identity[i] = i;
  std::size_t dof = 0, val = 0;
  for (const auto& is : islands) {
    IslandPartition p;
    p.dof_offset = dof;
    p.massgroup_offset = s.block_row_offsets.size();
    p.num_massgroups = is.groups.size();
    p.block_value_offset = val;
    p.uni_row_offset = s.lambda.size();
    p.eq_row_offset = s.eq_lambda.size();
    p.damping_offset = s.damping_coefficients.size();
    std::size_t local = 0, local_val = 0;
    s.block_row_offsets.push_back(0);
    s.block_element_offsets.push_back(0);
    for (const auto& g : is.groups) {
      for (std::size_t i = 0; i < g.dim * g.dim; ++i) s.mass_matrix[val + local_val + i] = g.h[i];
      for (std::size_t i = 0; i < g.dim; ++i) s.etree_parents[dof + local + i] = g.parents[i];
      local += g.dim;
      local_val += g.dim * g.dim;
      s.block_row_offsets.push_back(local);
      s.block_element_offsets.push_back(local_val);
    }
    p.num_dofs = local;
    p.num_block_values = local_val;
    for (std::size_t i = 0; i < local; ++i) {
      if (!is.v.empty()) s.v[dof + i] = is.v[i];
      if (!is.applied_force.empty()) s.applied_force[dof + i] = is.applied_force[i];
      if (!is.bias_force.empty()) s.bias_force[dof + i] = is.bias_force[i];
    }
    const std::span<const std::uint64_t> map(identity.data(), local);
    s.J_uni.begin_matrix();
    for (std::size_t r = 0; r < is.uni.size(); ++r) {
      std::vector<std::uint64_t> cols;
      std::vector<Real> vals;
      for (const auto& [c, v] : is.uni[r].entries) cols.push_back(c), vals.push_back(v);
      const TangentFriction& t = is.uni[r].info.tangent_friction;
      s.append_unilateral_row(is.uni[r].info, t.normal_jacobi_index, cols, vals, map);
    }
    s.J_uni.end_matrix(local);
    s.J_eq.begin_matrix();
    for (const auto& e : is.eq) {
      std::vector<std::uint64_t> cols;
      std::vector<Real> vals;
      for (const auto& [c, v] : e.entries) cols.push_back(c), vals.push_back(v);
      s.append_equality_row(e.info, cols, vals, map);
    }
    s.J_eq.end_matrix(local);
    p.num_uni_rows = is.uni.size();
    p.num_eq_rows = is.eq.size();
    for (std::size_t i = 0; i < is.uni.size(); ++i)
      s.lambda.push_back(i < is.lambda.size() ? is.lambda[i] : Real(0));
    for (std::size_t i = 0; i < is.eq.size(); ++i)
      s.eq_lambda.push_back(i < is.eq_lambda.size() ? is.eq_lambda[i] : Real(0));
    s.partitions.push_back(p);
    dof += local;
    val += local_val;
  }
  return s;
}

inline UnilateralRowInfo limit_row(Real position_error, Real add = Real(1e-4)) {
  UnilateralRowInfo r;
  r.position_error = position_error;
  r.inv_eff_mass_add = add;
  r.lambda_lower_bound = 0;
  r.lambda_upper_bound = kInf;
  return r;
}
inline UnilateralRowInfo box_row_info(Real bound, Real add = Real(1e-4)) {
  UnilateralRowInfo r;
  r.inv_eff_mass_add = add;
  r.lambda_lower_bound = -bound;
  r.lambda_upper_bound = bound;
  return r;
}
inline UnilateralRowInfo tangent_row(std::uint64_t normal, Real mu, Real add = Real(1e-4)) {
  UnilateralRowInfo r;
  r.tangent_friction = TangentFriction::of(normal, mu);
  r.inv_eff_mass_add = add;
  return r;
}

// Chains of 10-dof mass groups with joint limits, friction loss and three-row
// contacts between neighbouring groups, `rows` unilateral rows in all.
inline IslandSpec benchmark_island(std::size_t rows) {
  IslandSpec is;
  const std::size_t groups = std::max<std::size_t>(1, rows / 10);
  for (std::size_t g = 0; g < groups; ++g)
    is.groups.push_back(planar_chain(10, 1, Real(0.2), Real(0.05)));
  const std::size_t n = groups * 10;
  is.v.assign(n, 0);
  is.bias_force.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    is.v[i] = Real(0.3) * Real(std::sin(double(i))) - Real(0.2);
    is.bias_force[i] = Real(2) + Real(std::cos(double(i) * 0.3));
  }
  for (std::size_t i = 0; is.uni.size() < rows; i = (i + 1) % n) {
    switch (is.uni.size() % 5) {
      case 0:
        is.uni.push_back({{{i, 1}}, limit_row(Real(-0.01))});
        break;
      case 1:
        is.uni.push_back({{{i, 1}}, box_row_info(Real(0.02))});
        break;
      default: {
        if (is.uni.size() + 3 > rows) {
          is.uni.push_back({{{i, 1}}, limit_row(Real(-0.01))});
          break;
        }
        const std::uint64_t a = i, b = (i + 10) % n;
        const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
        const std::uint64_t normal = is.uni.size();
        if (lo == hi) {
          is.uni.push_back({{{lo, 1}}, limit_row(Real(-0.01))});
        } else {
          is.uni.push_back({{{lo, Real(0.7)}, {hi, Real(-0.7)}}, limit_row(Real(-0.01))});
          is.uni.push_back({{{lo, Real(0.5)}, {hi, Real(0.5)}}, tangent_row(normal, Real(0.5))});
          is.uni.push_back({{{lo, Real(0.3)}}, tangent_row(normal, Real(0.5))});
        }
      }
    }
  }
  return is;
}

}  // namespace kavelune_core::solver::testing
