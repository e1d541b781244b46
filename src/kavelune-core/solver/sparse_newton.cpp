#include "kavelune-core/solver/sparse_newton.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

#include "kavel-utils/fatal.h"
#include "kavelune-core/solver/dense_newton_workspace.h"

namespace kavelune_core::solver {

using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

template <class T>
std::uint64_t bytes_of(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}
template <class T>
std::uint64_t bytes_of(const std::vector<std::vector<T>>& v) {
  std::uint64_t b = v.capacity() * sizeof(std::vector<T>);
  for (const auto& inner : v) b += inner.capacity() * sizeof(T);
  return b;
}
std::uint64_t map_bytes(const FlatIndex& m) {
  return m.bytes();
}

void insert_sorted(std::vector<std::uint64_t>& set, std::uint64_t v) {
  auto it = std::lower_bound(set.begin(), set.end(), v);
  if (it == set.end() || *it != v) set.insert(it, v);
}

}  // namespace

void FlatIndex::reset(std::size_t count) {
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  // assign keeps the storage when it is large enough.
  slots_.assign(std::max(size, slots_.size()), Slot{});
}

void FlatIndex::emplace(std::uint64_t key, std::uint64_t value) {
  if (key == kEmpty) fatal("pattern key out of range");
  for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].key == key) return;
    if (slots_[i].key == kEmpty) {
      slots_[i] = {key, value};
      return;
    }
  }
}

std::uint64_t* FlatIndex::find(std::uint64_t key) {
  if (slots_.empty()) return nullptr;
  for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].key == key) return &slots_[i].value;
    if (slots_[i].key == kEmpty) return nullptr;
  }
}

std::uint64_t SparseNewtonWorkspace::measure_footprint() const {
  std::uint64_t b = 0;
  b += bytes_of(block_sizes) + bytes_of(block_row_offsets) + bytes_of(block_element_offsets) +
       bytes_of(row_block) + bytes_of(mass_values);
  b += bytes_of(neighbours) + bytes_of(saved_neighbours) + bytes_of(sets) + bytes_of(active) +
       bytes_of(degree) + bytes_of(heap) + bytes_of(perm) + bytes_of(inverse);
  b += bytes_of(entries) + map_bytes(entry_index) + bytes_of(values) + bytes_of(saved_values);
  b += bytes_of(col_rows) + bytes_of(col_positions) + bytes_of(row_cols) + bytes_of(diag_position) +
       map_bytes(factor_index) + bytes_of(factor);
  for (const auto* v :
       {&gradient, &direction, &trial, &difference, &permuted, &eq_impulse, &uni_impulse, &eq_value,
        &eq_rate, &uni_value, &uni_rate, &contact_jacobian, &weighted_jacobian})
    b += bytes_of(*v);
  b += bytes_of(contact_dofs) + bytes_of(mark);
  return b;
}

void SparseNewtonWorkspacePool::evict_oldest() {
  evict_least_recent(workspaces_, total_bytes_, &SparseNewtonWorkspace::footprint);
}

SparseNewtonWorkspace& SparseNewtonWorkspacePool::lookup(std::size_t nv, std::size_t m,
                                                         std::size_t k) {
  if (clock_ != std::numeric_limits<std::uint64_t>::max()) ++clock_;
  for (auto& w : workspaces_) {
    if (w->nv == nv && w->m == m && w->k == k) {
      w->last_used = clock_;
      return *w;
    }
  }
  auto w = std::make_unique<SparseNewtonWorkspace>();
  w->nv = nv;
  w->m = m;
  w->k = k;
  w->last_used = clock_;
  w->footprint = w->measure_footprint();
  while (!workspaces_.empty() && total_bytes_ + w->footprint > kNewtonWorkspaceBudget)
    evict_oldest();
  total_bytes_ += w->footprint;
  workspaces_.push_back(std::move(w));
  return *workspaces_.back();
}

void SparseNewtonWorkspacePool::enforce_budget() {
  total_bytes_ = 0;
  for (auto& w : workspaces_) {
    w->footprint = w->measure_footprint();
    total_bytes_ += w->footprint;
  }
  while (total_bytes_ > kNewtonWorkspaceBudget && !workspaces_.empty()) evict_oldest();
}

void prepare_sparse_newton(SparseNewtonWorkspacePool& pool, std::size_t nv, std::size_t m,
                           std::size_t k, const algebra_sparse::BlockDiagonal& h) {
  SparseNewtonWorkspace& w = pool.lookup(nv, m, k);
  const std::size_t nb = h.block_count();
  bool same = w.block_sizes.size() == nb;
  for (std::size_t b = 0; same && b < nb; ++b) same = w.block_sizes[b] == h.block_dim(b);
  if (!same) {
    w.block_sizes.resize(nb);
    w.block_row_offsets.assign(1, 0);
    w.block_element_offsets.assign(1, 0);
    w.row_block.clear();
    for (std::size_t b = 0; b < nb; ++b) {
      const std::uint64_t d = h.block_dim(b);
      w.block_sizes[b] = d;
      w.block_row_offsets.push_back(w.block_row_offsets.back() + d);
      w.block_element_offsets.push_back(w.block_element_offsets.back() + d * d);
      w.row_block.insert(w.row_block.end(), d, b);
    }
  }
  w.mass_values.resize(w.block_element_offsets.back());
  for (std::size_t b = 0; b < nb; ++b) {
    std::span<const Real> blk = h.block(b);
    std::copy(blk.begin(), blk.end(), w.mass_values.begin() + w.block_element_offsets[b]);
  }
  if (w.row_block.size() != nv)
    fatal("mass matrix of dimension {} for {} dofs", w.row_block.size(), nv);
}

void add_clique(std::vector<std::vector<std::uint64_t>>& nb, std::span<const std::uint64_t> dofs) {
  // Kept sorted and free of duplicates as they grow, so that a list never
  // holds more than the island's dof count and its storage, once reserved,
  // serves every later pattern.
  for (std::size_t a = 0; a < dofs.size(); ++a)
    for (std::size_t b = 0; b < dofs.size(); ++b)
      if (dofs[a] != dofs[b]) insert_sorted(nb[dofs[a]], dofs[b]);
}

namespace {

class SparseNewton {
 public:
  SparseNewton(SparseNewtonWorkspace& w, const NewtonProblem& p, std::span<const Real> v_free)
      : w_(w), p_(p), v_free_(v_free), nv_(w.nv) {}

  void build_graph();
  void symbolic();
  Real evaluate(std::span<const Real> x);
  bool factor_and_solve();
  // Row values at x and rates along the direction; returns the line
  // search's a = d·H̃(x − v_free) and b = d·H̃d (`evaluate(x)` came first).
  std::pair<Real, Real> prepare_line_search(std::span<const Real> x);

 private:
  // H̃ r into `out`, block by block.
  void mass_mul(std::span<const Real> r, std::span<Real> out) const;
  std::uint64_t& entry(std::uint64_t a, std::uint64_t b) {
    std::uint64_t* it = w_.entry_index.find(std::min(a, b) * nv_ + std::max(a, b));
    if (it == nullptr) fatal("Hessian entry ({}, {}) missing from its pattern", a, b);
    return *it;
  }
  void scatter_row_outer_product(const algebra_sparse::SparseVector& row, Real wgt);
  void collect_contact_dofs(std::uint64_t prim, std::size_t dim);
  std::uint64_t contact_row(std::uint64_t prim, std::size_t j) const {
    return j == 0 ? prim : p_.data->contact_tangents[prim].rows[j - 1];
  }

  SparseNewtonWorkspace& w_;
  const NewtonProblem& p_;
  std::span<const Real> v_free_;
  std::size_t nv_;
};

void SparseNewton::collect_contact_dofs(std::uint64_t prim, std::size_t dim) {
  w_.contact_dofs.clear();
  for (std::size_t j = 0; j < dim; ++j) {
    const auto row = p_.uni->J_uni.row(contact_row(prim, j));
    for (const std::uint64_t c : row.indices) {
      check_index(c, nv_, "contact column");
      if (!w_.mark[c]) {
        w_.mark[c] = 1;
        w_.contact_dofs.push_back(c);
      }
    }
  }
  for (const std::uint64_t c : w_.contact_dofs) w_.mark[c] = 0;
  sort_dofs(w_.contact_dofs);
}

void SparseNewton::build_graph() {
  w_.neighbours.resize(nv_);
  for (auto& l : w_.neighbours) {
    l.clear();
    l.reserve(nv_);
  }
  w_.mark.assign(nv_, 0);
  for (std::size_t b = 0; b + 1 < w_.block_row_offsets.size(); ++b) {
    const std::uint64_t g0 = w_.block_row_offsets[b], d = w_.block_sizes[b];
    const Real* blk = w_.mass_values.data() + w_.block_element_offsets[b];
    for (std::uint64_t c = 0; c < d; ++c)
      for (std::uint64_t r = 0; r < c; ++r)
        if (blk[r + c * d] != 0) {
          insert_sorted(w_.neighbours[g0 + r], g0 + c);
          insert_sorted(w_.neighbours[g0 + c], g0 + r);
        }
  }
  for (std::size_t i = 0; i < p_.n_eq(); ++i) {
    const auto row = p_.eq->J_eq.row(i);
    for (const auto c : row.indices) check_index(c, nv_, "Jacobian column");
    add_clique(w_.neighbours, row.indices);
  }
  for (std::size_t i = 0; i < p_.n_uni(); ++i) {
    const auto row = p_.uni->J_uni.row(i);
    for (const auto c : row.indices) check_index(c, nv_, "Jacobian column");
    add_clique(w_.neighbours, row.indices);
  }
  for (const std::uint64_t prim : p_.data->primary_rows) {
    const std::size_t t = p_.data->contact_tangents[prim].count;
    if (t == 0) continue;
    collect_contact_dofs(prim, t + 1);
    add_clique(w_.neighbours, w_.contact_dofs);
  }
  for (auto& l : w_.neighbours) {
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
  }
}

void SparseNewton::symbolic() {
  if (w_.symbolic_valid && w_.saved_neighbours == w_.neighbours) return;
  // Every list below holds at most nv entries: with that room reserved, a
  // new pattern reuses the storage of the old one.
  auto reserve_lists = [&](auto& lists) {
    lists.resize(nv_);
    for (auto& l : lists) l.reserve(nv_);
  };
  reserve_lists(w_.saved_neighbours);
  reserve_lists(w_.sets);
  reserve_lists(w_.col_rows);
  reserve_lists(w_.col_positions);
  reserve_lists(w_.row_cols);
  for (std::size_t d = 0; d < nv_; ++d) w_.saved_neighbours[d] = w_.neighbours[d];
  // Minimum-degree ordering; ties go to the lower dof.
  w_.sets.resize(nv_);
  w_.active.assign(nv_, 1);
  w_.degree.assign(nv_, 0);
  w_.perm.assign(nv_, 0);
  w_.inverse.assign(nv_, 0);
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  w_.heap.clear();
  std::priority_queue<Pair, std::vector<Pair>, std::greater<Pair>> heap(std::greater<Pair>{},
                                                                        std::move(w_.heap));
  for (std::size_t d = 0; d < nv_; ++d) {
    w_.sets[d] = w_.neighbours[d];
    w_.degree[d] = w_.sets[d].size();
    heap.push({w_.degree[d], d});
  }
  std::vector<std::uint64_t>& collected = w_.contact_dofs;  // scratch
  for (std::size_t pos = 0; pos < nv_; ++pos) {
    std::uint64_t dof = 0;
    for (;;) {
      if (heap.empty()) fatal("active sparse ordering candidate must exist");
      const Pair top = heap.top();
      heap.pop();
      if (w_.active[top.second] && w_.degree[top.second] == top.first) {
        dof = top.second;
        break;
      }
    }
    w_.perm[pos] = dof;
    w_.inverse[dof] = pos;
    collected.clear();
    for (const std::uint64_t c : w_.sets[dof])
      if (w_.active[c] && c != dof) collected.push_back(c);
    for (const std::uint64_t a : collected)
      for (const std::uint64_t b : collected)
        if (a != b) insert_sorted(w_.sets[a], b);
    w_.active[dof] = 0;
    w_.degree[dof] = 0;
    for (const std::uint64_t c : collected) {
      std::uint64_t deg = 0;
      for (const std::uint64_t s : w_.sets[c]) deg += w_.active[s];
      w_.degree[c] = deg;
      heap.push({deg, c});
    }
  }
  // Hessian pattern.
  w_.entries.clear();
  std::size_t pattern = nv_;
  for (std::uint64_t d = 0; d < nv_; ++d) pattern += w_.neighbours[d].size();
  w_.entry_index.reset(pattern);
  for (std::uint64_t d = 0; d < nv_; ++d) {
    w_.entry_index.emplace(d * nv_ + d, w_.entries.size());
    w_.entries.push_back({d, d});
    for (const std::uint64_t c : w_.neighbours[d]) {
      if (c <= d) continue;
      w_.entry_index.emplace(d * nv_ + c, w_.entries.size());
      w_.entries.push_back({d, c});
    }
  }
  // Factor pattern in ordering positions.
  w_.col_rows.resize(nv_);
  for (auto& c : w_.col_rows) c.clear();
  for (std::uint64_t a = 0; a < nv_; ++a)
    for (const std::uint64_t b : w_.sets[a]) {
      if (b <= a) continue;
      const std::uint64_t pa = w_.inverse[a], pb = w_.inverse[b];
      w_.col_rows[std::min(pa, pb)].push_back(std::max(pa, pb));
    }
  w_.col_positions.resize(nv_);
  w_.row_cols.resize(nv_);
  w_.diag_position.assign(nv_, 0);
  for (auto& r : w_.row_cols) r.clear();
  std::size_t factor_count = nv_;
  for (const auto& c : w_.col_rows) factor_count += c.size();
  w_.factor_index.reset(factor_count);
  std::uint64_t next = 0;
  for (std::uint64_t c = 0; c < nv_; ++c) {
    auto& rows = w_.col_rows[c];
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    w_.diag_position[c] = next;
    w_.factor_index.emplace(c * nv_ + c, next++);
    w_.col_positions[c].clear();
    for (const std::uint64_t r : rows) {
      w_.col_positions[c].push_back(next);
      w_.row_cols[r].push_back({c, next});
      w_.factor_index.emplace(c * nv_ + r, next++);
    }
  }
  for (auto& s : w_.sets) s.clear();
  w_.heap.clear();
  w_.values.resize(w_.entries.size());
  w_.saved_values.resize(w_.entries.size());
  w_.factor.resize(next);
  w_.factor_valid = false;
  w_.symbolic_valid = true;
}

void SparseNewton::mass_mul(std::span<const Real> r, std::span<Real> out) const {
  for (std::size_t b = 0; b + 1 < w_.block_row_offsets.size(); ++b) {
    const std::uint64_t g0 = w_.block_row_offsets[b], d = w_.block_sizes[b];
    const Real* blk = w_.mass_values.data() + w_.block_element_offsets[b];
    for (std::uint64_t i = 0; i < d; ++i) {
      Real s = 0;
      for (std::uint64_t j = 0; j < d; ++j) s += blk[i + j * d] * r[g0 + j];
      out[g0 + i] = s;
    }
  }
}

void SparseNewton::scatter_row_outer_product(const algebra_sparse::SparseVector& row, Real wgt) {
  if (wgt == 0) return;
  for (std::size_t a = 0; a < row.indices.size(); ++a)
    for (std::size_t b = a; b < row.indices.size(); ++b)
      w_.values[entry(row.indices[a], row.indices[b])] += wgt * row.values[b] * row.values[a];
}

Real SparseNewton::evaluate(std::span<const Real> x) {
  for (std::size_t j = 0; j < nv_; ++j) w_.difference[j] = x[j] - v_free_[j];
  mass_mul(w_.difference, w_.gradient);
  Real cost = 0;
  for (std::size_t j = 0; j < nv_; ++j) cost += w_.difference[j] * w_.gradient[j];
  cost = Real(0.5) * cost;
  std::fill(w_.values.begin(), w_.values.end(), Real(0));
  for (std::size_t b = 0; b + 1 < w_.block_row_offsets.size(); ++b) {
    const std::uint64_t g0 = w_.block_row_offsets[b], d = w_.block_sizes[b];
    const Real* blk = w_.mass_values.data() + w_.block_element_offsets[b];
    for (std::uint64_t c = 0; c < d; ++c)
      for (std::uint64_t r = 0; r <= c; ++r) {
        const Real v = blk[r + c * d];
        if (r == c || v != 0) w_.values[entry(g0 + r, g0 + c)] += v;
      }
  }
  std::fill(w_.eq_impulse.begin(), w_.eq_impulse.end(), Real(0));
  std::fill(w_.uni_impulse.begin(), w_.uni_impulse.end(), Real(0));
  auto sub = [&](const algebra_sparse::SparseVector& row, Real l) {
    for (std::size_t a = 0; a < row.indices.size(); ++a)
      w_.gradient[row.indices[a]] -= l * row.values[a];
  };
  const NewtonRowData& rd = *p_.data;
  for (std::size_t i = 0; i < p_.n_eq(); ++i) {
    const auto row = p_.eq->J_eq.row(i);
    const Real z = row.dot(x) + p_.eq->eq_position_error[i], d = rd.eq_weight[i];
    const Real l = -d * z;
    w_.eq_impulse[i] = l;
    sub(row, l);
    cost += Real(0.5) * d * z * z;
    scatter_row_outer_product(row, d);
  }
  for (const std::uint64_t prim : rd.primary_rows) {
    const std::size_t t = rd.contact_tangents[prim].count;
    if (t > 0) {
      const ContactRows c = p_.gather_contact_rows(prim, x);
      const ConeEvaluation e =
          evaluate_elliptic_contact(std::span(c.z).first(c.dim), std::span(c.weight).first(c.dim),
                                    std::span(c.mu).first(c.dim - 1));
      for (std::size_t j = 0; j < c.dim; ++j) {
        const std::uint64_t r = contact_row(prim, j);
        w_.uni_impulse[r] = e.impulse[j];
        sub(p_.uni->J_uni.row(r), e.impulse[j]);
      }
      cost += e.cost;
      if (e.state == kQuadratic) {
        for (std::size_t j = 0; j < c.dim; ++j)
          scatter_row_outer_product(p_.uni->J_uni.row(contact_row(prim, j)), e.h(j, j));
      } else if (e.state == kCone) {
        collect_contact_dofs(prim, c.dim);
        const std::size_t u = w_.contact_dofs.size();
        // J_c (u × dim) and T = J_c·H_c, rows indexed by position in the union.
        std::fill_n(w_.contact_jacobian.begin(), u * 6, Real(0));
        for (std::size_t j = 0; j < c.dim; ++j) {
          const auto row = p_.uni->J_uni.row(contact_row(prim, j));
          for (std::size_t e2 = 0; e2 < row.indices.size(); ++e2) {
            const auto it =
                std::lower_bound(w_.contact_dofs.begin(), w_.contact_dofs.end(), row.indices[e2]);
            w_.contact_jacobian[(it - w_.contact_dofs.begin()) * 6 + j] = row.values[e2];
          }
        }
        for (std::size_t g = 0; g < u; ++g)
          for (std::size_t i = 0; i < c.dim; ++i) {
            Real s = 0;
            for (std::size_t j = 0; j < c.dim; ++j) s += w_.contact_jacobian[g * 6 + j] * e.h(j, i);
            w_.weighted_jacobian[g * 6 + i] = s;
          }
        for (std::size_t g = 0; g < u; ++g)
          for (std::size_t g2 = g; g2 < u; ++g2) {
            Real s = 0;
            for (std::size_t i = 0; i < c.dim; ++i)
              s += w_.weighted_jacobian[g * 6 + i] * w_.contact_jacobian[g2 * 6 + i];
            w_.values[entry(w_.contact_dofs[g], w_.contact_dofs[g2])] += s;
          }
      }
    } else {
      const auto row = p_.uni->J_uni.row(prim);
      const Real z = row.dot(x) + rd.uni_offset[prim];
      const BoxRowResult b = box_row(z, rd.uni_weight[prim], p_.uni->uni_lambda_lower_bound[prim],
                                     p_.uni->uni_lambda_upper_bound[prim]);
      w_.uni_impulse[prim] = b.lambda;
      sub(row, b.lambda);
      cost += b.cost;
      scatter_row_outer_product(row, b.weight);
    }
  }
  return cost;
}

bool SparseNewton::factor_and_solve() {
  bool same = w_.factor_valid;
  for (std::size_t i = 0; same && i < w_.values.size(); ++i)
    same = w_.values[i] == w_.saved_values[i];
  if (!same) {
    w_.saved_values = w_.values;
    std::fill(w_.factor.begin(), w_.factor.end(), Real(0));
    for (std::size_t e = 0; e < w_.entries.size(); ++e) {
      const std::uint64_t a = w_.inverse[w_.entries[e].first], b = w_.inverse[w_.entries[e].second];
      const std::uint64_t* it = w_.factor_index.find(std::min(a, b) * nv_ + std::max(a, b));
      if (it == nullptr) fatal("factor entry ({}, {}) missing from its pattern", a, b);
      w_.factor[*it] += w_.values[e];
    }
    auto& L = w_.factor;
    for (std::uint64_t i = 0; i < nv_; ++i) {
      for (const auto& [kc, pos_ik] : w_.row_cols[i]) {
        const Real l = L[pos_ik];
        const auto& rows = w_.col_rows[kc];
        const auto& poss = w_.col_positions[kc];
        for (std::size_t q = std::lower_bound(rows.begin(), rows.end(), i) - rows.begin();
             q < rows.size(); ++q) {
          const std::uint64_t f = rows[q];
          std::uint64_t target;
          if (f == i) {
            target = w_.diag_position[i];
          } else {
            const std::uint64_t* it = w_.factor_index.find(i * nv_ + f);
            if (it == nullptr) fatal("factor entry ({}, {}) missing from its pattern", f, i);
            target = *it;
          }
          L[target] -= L[poss[q]] * l;
        }
      }
      const Real p = L[w_.diag_position[i]];
      if (!(p > 0) || !std::isfinite(p)) {
        w_.factor_valid = false;
        return false;
      }
      const Real s = std::sqrt(p);
      L[w_.diag_position[i]] = s;
      for (const std::uint64_t pos : w_.col_positions[i]) L[pos] /= s;
    }
    w_.factor_valid = true;
  }
  const auto& L = w_.factor;
  auto& y = w_.permuted;
  for (std::uint64_t p = 0; p < nv_; ++p) y[p] = w_.direction[w_.perm[p]];
  for (std::uint64_t p = 0; p < nv_; ++p) {
    y[p] /= L[w_.diag_position[p]];
    const auto& rows = w_.col_rows[p];
    for (std::size_t q = 0; q < rows.size(); ++q) y[rows[q]] -= L[w_.col_positions[p][q]] * y[p];
  }
  for (std::uint64_t p = nv_; p-- > 0;) {
    y[p] /= L[w_.diag_position[p]];
    for (const auto& [kc, pos] : w_.row_cols[p]) y[kc] -= L[pos] * y[p];
  }
  for (std::uint64_t p = 0; p < nv_; ++p) w_.direction[w_.perm[p]] = y[p];
  return true;
}

std::pair<Real, Real> SparseNewton::prepare_line_search(std::span<const Real> x) {
  for (std::size_t i = 0; i < p_.n_eq(); ++i) {
    const auto row = p_.eq->J_eq.row(i);
    w_.eq_value[i] = row.dot(x) + p_.eq->eq_position_error[i];
    w_.eq_rate[i] = row.dot(w_.direction);
  }
  for (std::size_t i = 0; i < p_.n_uni(); ++i) {
    const auto row = p_.uni->J_uni.row(i);
    w_.uni_value[i] = row.dot(x) + p_.data->uni_offset[i];
    w_.uni_rate[i] = row.dot(w_.direction);
  }
  mass_mul(w_.direction, w_.trial);  // H̃d; `difference` still holds x − v_free
  Real a = 0, b = 0;
  for (std::size_t j = 0; j < nv_; ++j) {
    a += w_.trial[j] * w_.difference[j];
    b += w_.trial[j] * w_.direction[j];
  }
  return {a, b};
}

}  // namespace

SparseNewtonResult solve_sparse_newton(SparseNewtonWorkspacePool& pool,
                                       std::span<const Real> v_free, const NewtonProblem& problem,
                                       std::uint64_t max_iterations, Real tol,
                                       std::span<Real> eq_lambda, std::span<Real> lambda,
                                       std::span<Real> x) {
  const std::size_t nv = v_free.size(), m = problem.n_eq(), k = problem.n_uni();
  SparseNewtonWorkspace& w = pool.lookup(nv, m, k);
  if (x.size() != nv || eq_lambda.size() != m || lambda.size() != k) {
    fatal("sparse Newton outputs of {}, {} and {} entries for {} dofs, {} and {} rows", x.size(),
          eq_lambda.size(), lambda.size(), nv, m, k);
  }
  if (w.block_row_offsets.empty() || w.block_row_offsets.back() != nv) {
    fatal("sparse Newton workspace was not prepared for {} dofs", nv);
  }
  for (auto* v : {&w.gradient, &w.direction, &w.trial, &w.difference, &w.permuted})
    v->assign(nv, 0);
  for (auto* v : {&w.eq_impulse, &w.eq_value, &w.eq_rate}) v->assign(m, 0);
  for (auto* v : {&w.uni_impulse, &w.uni_value, &w.uni_rate}) v->assign(k, 0);
  w.contact_jacobian.resize(nv * 6);
  w.weighted_jacobian.resize(nv * 6);
  w.factor_valid = false;
  SparseNewton s(w, problem, v_free);
  s.build_graph();
  s.symbolic();

  SparseNewtonResult r;
  r.residual = std::numeric_limits<Real>::infinity();
  auto finite = [](std::span<const Real> v) {
    return std::all_of(v.begin(), v.end(), [](Real e) { return std::isfinite(e); });
  };
  while (r.steps < max_iterations) {
    const Real c = s.evaluate(x);
    if (!std::isfinite(c) || !finite(w.gradient)) break;
    for (std::size_t j = 0; j < nv; ++j) w.direction[j] = -w.gradient[j];
    if (!s.factor_and_solve()) break;
    r.residual = max_abs(w.direction);
    if (newton_converged(r.residual, x, tol)) {
      r.converged = true;
      break;
    }
    Real slope = 0;
    for (std::size_t j = 0; j < nv; ++j) slope += w.gradient[j] * w.direction[j];
    if (!(slope < 0 && std::isfinite(slope))) break;
    const auto [a, b] = s.prepare_line_search(x);
    const LineSearchResult ls =
        newton_line_search(problem, slope, a, b, w.eq_value, w.eq_rate, w.uni_value, w.uni_rate);
    if (!ls.accepted) break;
    for (std::size_t j = 0; j < nv; ++j) x[j] += ls.alpha * w.direction[j];
    ++r.steps;
  }
  if (!r.converged) {
    s.evaluate(x);
    for (std::size_t j = 0; j < nv; ++j) w.direction[j] = -w.gradient[j];
    if (s.factor_and_solve()) {
      r.residual = max_abs(w.direction);
      r.converged = newton_converged(r.residual, x, tol);
    }
  }
  std::copy(w.eq_impulse.begin(), w.eq_impulse.end(), eq_lambda.begin());
  std::copy(w.uni_impulse.begin(), w.uni_impulse.end(), lambda.begin());
  pool.enforce_budget();
  return r;
}

}  // namespace kavelune_core::solver
