#include "kavelune-core/solver/newton_cost.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kavel-utils/fatal.h"

namespace kavelune_core::solver {

using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

// |J_i H̃⁻¹ J_iᵀ| over pairs of columns inside one mass-group block.
Real row_inverse_mass(const algebra_sparse::SparseVector& row,
                      const algebra_sparse::BlockDiagonal& inv_h) {
  Real a = 0;
  std::size_t k = 0;
  while (k < row.indices.size()) {
    check_index(row.indices[k], inv_h.row_block.size(), "Jacobian column");
    const uint64_t b = inv_h.row_block[row.indices[k]];
    const uint64_t g0 = inv_h.block_row_offsets[b], g1 = inv_h.block_row_offsets[b + 1];
    const std::size_t d = g1 - g0;
    std::span<const Real> blk = inv_h.block(b);
    const std::size_t first = k;
    for (; k < row.indices.size() && row.indices[k] < g1; ++k) {
      const std::size_t ca = row.indices[k] - g0;
      const Real ja = row.values[k];
      a += blk[ca + ca * d] * ja * ja;
      for (std::size_t q = first; q < k; ++q) {
        const std::size_t cb = row.indices[q] - g0;
        a += 2 * ja * row.values[q] * blk[ca + cb * d];
      }
    }
  }
  return std::fabs(a);
}

Real row_weight(Real a, Real scale, Real add) {
  const Real r = (scale - 1) * a + add;
  const Real floor = Real(1e-6) * std::fmax(a, Real(1e-20));
  return 1 / std::fmax(r, floor);
}

}  // namespace

void prepare_newton_rows(const ConstraintRows& rows, const algebra_sparse::BlockDiagonal& inv_h,
                         std::span<const Real> v, NewtonRowData& data) {
  const UnilateralRows& uni = rows.unilateral;
  const EqualityRows& eq = rows.equality;
  const std::size_t m = eq.row_count(), k = uni.row_count();
  data.eq_weight.assign(m, 0);
  data.uni_weight.assign(k, 0);
  data.uni_offset.assign(k, 0);
  data.contact_tangents.assign(k, ContactTangents{});
  data.primary_rows.clear();
  for (std::size_t i = 0; i < m; ++i) {
    const Real a = row_inverse_mass(eq.J_eq.row(i), inv_h);
    data.eq_weight[i] = row_weight(a, eq.eq_inv_eff_mass_scale[i], eq.eq_inv_eff_mass_add[i]);
  }
  for (std::size_t i = 0; i < k; ++i) {
    const algebra_sparse::SparseVector row = uni.J_uni.row(i);
    const Real a = row_inverse_mass(row, inv_h);
    data.uni_weight[i] = row_weight(a, uni.uni_inv_eff_mass_scale[i], uni.uni_inv_eff_mass_add[i]);
    const Real s = row.dot(v);
    data.uni_offset[i] = s * uni.uni_bounciness[i] + uni.uni_position_error[i];
    // A friction row is measured from its carried slip (TangentFriction).
    const Real carry = uni.uni_tangent_friction[i].slip_carry;
    if (carry != 0) data.uni_offset[i] -= carry * s;
  }
  for (std::size_t j = 0; j < k; ++j) {
    const TangentFriction& t = uni.uni_tangent_friction[j];
    if (!t.is_present()) {
      data.primary_rows.push_back(j);
      continue;
    }
    check_index(t.normal_jacobi_index, k, "contact normal row");
    ContactTangents& c = data.contact_tangents[t.normal_jacobi_index];
    if (c.count >= kMaxContactTangents) {
      fatal("contact has more than {} tangent constraints", kMaxContactTangents);
    }
    c.rows[c.count++] = j;
  }
}

namespace {

// Which regime one contact is in at its row values z. A contact whose scaled
// friction is negligible is a frictionless normal row (`frictionless`), in
// the quadratic regime exactly when its impulse −D₀ z₀ is not negative.
struct ContactRegime {
  bool frictionless = false;
  std::uint8_t state = kSatisfied;
  Real mu = 0, n = 0, t = 0;
  std::array<Real, kMaxContactDim> u{};  // scaled tangent values mu_j z_j
};

ContactRegime classify_contact(std::span<const Real> z, std::span<const Real> dw,
                               std::span<const Real> mus) {
  const std::size_t d = z.size();
  if (d == 0 || d > kMaxContactDim) {
    fatal("elliptic contact dimension {} exceeds supported maximum {}", d, kMaxContactDim);
  }
  check_index(1, dw.size(), "contact weights");
  ContactRegime r;
  r.mu = mus.empty() ? Real(0) : mus[0] * std::sqrt((1 / dw[1]) / (1 / dw[0]));
  if (!(r.mu > Real(1e-20)) || !std::isfinite(r.mu)) {
    r.frictionless = true;
    r.state = -dw[0] * z[0] < 0 ? kSatisfied : kQuadratic;
    return r;
  }
  r.n = r.mu * z[0];
  Real t2 = 0;
  for (std::size_t j = 1; j < d; ++j) {
    r.u[j] = mus[j - 1] * z[j];
    t2 += r.u[j] * r.u[j];
  }
  r.t = std::sqrt(t2);
  if (d == 1 || r.t <= Real(1e-20)) {
    r.state = r.n >= 0 ? kSatisfied : kQuadratic;
  } else if (r.n >= r.mu * r.t) {
    r.state = kSatisfied;
  } else if (r.mu * r.n + r.t <= 0) {
    r.state = kQuadratic;
  } else {
    r.state = kCone;
  }
  return r;
}

// The weight D_m of the cone regime's cost ½ D_m (n − mu t)².
Real cone_weight(const ContactRegime& r, std::span<const Real> dw) {
  return dw[0] / ((1 + r.mu * r.mu) * r.mu * r.mu);
}

}  // namespace

ConeEvaluation evaluate_elliptic_contact(std::span<const Real> z, std::span<const Real> dw,
                                         std::span<const Real> mus) {
  const ContactRegime r = classify_contact(z, dw, mus);
  const std::size_t d = r.frictionless ? 1 : z.size();
  ConeEvaluation e;
  if (r.state == kSatisfied) return e;
  if (r.state == kQuadratic) {
    for (std::size_t j = 0; j < d; ++j) {
      e.impulse[j] = -dw[j] * z[j];
      e.cost += Real(0.5) * dw[j] * z[j] * z[j];
      e.hessian[j + j * kMaxContactDim] = dw[j];
    }
    // A frictionless row of zero weight has nothing to contribute.
    e.state = r.frictionless && dw[0] == 0 ? kSatisfied : kQuadratic;
    return e;
  }
  e.state = kCone;
  const Real mu = r.mu, n = r.n, t = r.t;
  const auto& u = r.u;
  const Real dm = cone_weight(r, dw);
  const Real nt = n - mu * t;
  e.cost = Real(0.5) * dm * nt * nt;
  e.impulse[0] = -dm * nt * mu;
  const Real ef = dm * nt * mu / t;
  for (std::size_t j = 1; j < d; ++j) e.impulse[j] = u[j] * ef * mus[j - 1];
  auto muj = [&](std::size_t j) { return j == 0 ? mu : mus[j - 1]; };
  auto& h = e.hessian;
  constexpr std::size_t S = kMaxContactDim;
  h[0] = 1;
  for (std::size_t j = 1; j < d; ++j) h[j] = h[j * S] = -(mu / t) * u[j];
  const Real c3 = mu * n / (t * t * t);
  for (std::size_t j = 1; j < d; ++j)
    for (std::size_t k = 1; k < d; ++k)
      h[j + k * S] = c3 * u[j] * u[k] + (j == k ? mu * mu - mu * n / t : Real(0));
  for (std::size_t j = 0; j < d; ++j)
    for (std::size_t k = 0; k < d; ++k) h[j + k * S] *= dm * muj(j) * muj(k);
  return e;
}

Real elliptic_contact_cost(std::span<const Real> z, std::span<const Real> dw,
                           std::span<const Real> mus) {
  const ContactRegime r = classify_contact(z, dw, mus);
  if (r.state == kSatisfied) return 0;
  if (r.state == kCone) {
    const Real nt = r.n - r.mu * r.t;
    return Real(0.5) * cone_weight(r, dw) * nt * nt;
  }
  Real c = 0;
  const std::size_t rows = r.frictionless ? 1 : std::min(z.size(), dw.size());
  for (std::size_t j = 0; j < rows; ++j) c += Real(0.5) * dw[j] * z[j] * z[j];
  return c;
}

void sort_dofs(std::vector<std::uint64_t>& d) {
  if (d.size() <= 20) {
    for (std::size_t i = 1; i < d.size(); ++i) {
      const std::uint64_t v = d[i];
      std::size_t j = i;
      for (; j > 0 && d[j - 1] > v; --j) d[j] = d[j - 1];
      d[j] = v;
    }
  } else {
    std::sort(d.begin(), d.end());
  }
}

Real max_abs(std::span<const Real> d) {
  Real r = 0;
  for (const Real v : d)
    if (std::fabs(v) > r) r = std::fabs(v);
  return r;
}

bool newton_converged(Real residual, std::span<const Real> x, Real tol) {
  if (!(tol > 0)) return false;
  if (residual < tol) return true;
  const Real floor = kNewtonRoundingSteps * std::numeric_limits<Real>::epsilon() * max_abs(x);
  return residual <= floor;
}

BoxRowResult box_row(Real z, Real dw, Real lo, Real hi) {
  const Real w = -dw * z;
  if (lo > w) return {(lo * Real(0.5) * lo) / dw - (z + lo / dw) * lo, lo, 0};
  if (w > hi) return {(hi * Real(0.5) * hi) / dw - (z + hi / dw) * hi, hi, 0};
  return {dw * Real(0.5) * z * z, w, dw};
}

namespace {
ContactRows contact_frame(const NewtonProblem& p, std::uint64_t prim) {
  check_index(prim, p.n_uni(), "contact primary row");
  const ContactTangents& t = p.data->contact_tangents[prim];
  ContactRows c;
  c.dim = std::size_t{t.count} + 1;
  if (c.dim > kMaxContactDim) {
    fatal("elliptic contact dimension {} exceeds supported maximum {}", c.dim, kMaxContactDim);
  }
  c.weight[0] = p.data->uni_weight[prim];
  for (std::size_t j = 1; j < c.dim; ++j) {
    const std::uint64_t r = t.rows[j - 1];
    const TangentFriction& f = p.uni->uni_tangent_friction[r];
    if (!f.is_present()) fatal("contact tangent must carry friction metadata");
    c.weight[j] = p.data->uni_weight[r];
    c.mu[j - 1] = f.cone_friction();
  }
  return c;
}
std::uint64_t contact_row(const NewtonProblem& p, std::uint64_t prim, std::size_t j) {
  return j == 0 ? prim : p.data->contact_tangents[prim].rows[j - 1];
}
}  // namespace

ContactRows NewtonProblem::gather_contact_rows(std::uint64_t prim, std::span<const Real> x) const {
  ContactRows c = contact_frame(*this, prim);
  for (std::size_t j = 0; j < c.dim; ++j) {
    const std::uint64_t r = contact_row(*this, prim, j);
    c.z[j] = uni->J_uni.row(r).dot(x) + data->uni_offset[r];
  }
  return c;
}

ContactRows NewtonProblem::gather_contact_rows_along(std::uint64_t prim,
                                                     std::span<const Real> value,
                                                     std::span<const Real> rate, Real alpha) const {
  ContactRows c = contact_frame(*this, prim);
  for (std::size_t j = 0; j < c.dim; ++j) {
    const std::uint64_t r = contact_row(*this, prim, j);
    c.z[j] = rate.empty() ? value[r] : value[r] + alpha * rate[r];
  }
  return c;
}

Real NewtonProblem::constraint_cost_at(std::span<const Real> x) const {
  Real cost = 0;
  for (std::size_t i = 0; i < n_eq(); ++i) {
    const Real z = eq->J_eq.row(i).dot(x) + eq->eq_position_error[i];
    cost += Real(0.5) * data->eq_weight[i] * z * z;
  }
  for (const std::uint64_t p : data->primary_rows) {
    if (data->contact_tangents[p].count > 0) {
      const ContactRows c = gather_contact_rows(p, x);
      cost += elliptic_contact_cost(std::span(c.z).first(c.dim), std::span(c.weight).first(c.dim),
                                    std::span(c.mu).first(c.dim - 1));
    } else {
      const Real z = uni->J_uni.row(p).dot(x) + data->uni_offset[p];
      cost += box_row(z, data->uni_weight[p], uni->uni_lambda_lower_bound[p],
                      uni->uni_lambda_upper_bound[p])
                  .cost;
    }
  }
  return cost;
}

Real NewtonProblem::constraint_cost_change(std::span<const Real> eq_value,
                                           std::span<const Real> eq_rate,
                                           std::span<const Real> uni_value,
                                           std::span<const Real> uni_rate, Real alpha) const {
  if (eq_value.size() != n_eq() || eq_rate.size() != n_eq() || uni_value.size() != n_uni() ||
      uni_rate.size() != n_uni()) {
    fatal("row values of {}, {}, {} and {} entries for {} and {} rows", eq_value.size(),
          eq_rate.size(), uni_value.size(), uni_rate.size(), n_eq(), n_uni());
  }
  Real change = 0;
  for (std::size_t i = 0; i < n_eq(); ++i) {
    // ½ D ((z + δ)² − z²) = ½ D δ (2z + δ).
    const Real dz = alpha * eq_rate[i];
    change += Real(0.5) * data->eq_weight[i] * dz * (2 * eq_value[i] + dz);
  }
  auto cone = [](const ContactRows& c) {
    return elliptic_contact_cost(std::span(c.z).first(c.dim), std::span(c.weight).first(c.dim),
                                 std::span(c.mu).first(c.dim - 1));
  };
  for (const std::uint64_t p : data->primary_rows) {
    if (data->contact_tangents[p].count > 0) {
      change += cone(gather_contact_rows_along(p, uni_value, uni_rate, alpha)) -
                cone(gather_contact_rows_along(p, uni_value, {}, 0));
    } else {
      const Real lo = uni->uni_lambda_lower_bound[p], hi = uni->uni_lambda_upper_bound[p];
      const Real w = data->uni_weight[p];
      change += box_row(uni_value[p] + alpha * uni_rate[p], w, lo, hi).cost -
                box_row(uni_value[p], w, lo, hi).cost;
    }
  }
  return change;
}

std::pair<Real, Real> NewtonProblem::constraint_cost_slope(std::span<const Real> eq_value,
                                                           std::span<const Real> eq_rate,
                                                           std::span<const Real> uni_value,
                                                           std::span<const Real> uni_rate,
                                                           Real alpha) const {
  if (eq_value.size() != n_eq() || eq_rate.size() != n_eq() || uni_value.size() != n_uni() ||
      uni_rate.size() != n_uni()) {
    fatal("row values of {}, {}, {} and {} entries for {} and {} rows", eq_value.size(),
          eq_rate.size(), uni_value.size(), uni_rate.size(), n_eq(), n_uni());
  }
  Real first = 0, second = 0;
  for (std::size_t i = 0; i < n_eq(); ++i) {
    const Real d = data->eq_weight[i], rate = eq_rate[i];
    first += d * (eq_value[i] + alpha * rate) * rate;
    second += d * rate * rate;
  }
  for (const std::uint64_t p : data->primary_rows) {
    if (data->contact_tangents[p].count > 0) {
      const ContactRows c = gather_contact_rows_along(p, uni_value, uni_rate, alpha);
      const ConeEvaluation e =
          evaluate_elliptic_contact(std::span(c.z).first(c.dim), std::span(c.weight).first(c.dim),
                                    std::span(c.mu).first(c.dim - 1));
      if (e.state == kSatisfied) continue;
      std::array<Real, kMaxContactDim> rate{};
      for (std::size_t j = 0; j < c.dim; ++j) rate[j] = uni_rate[contact_row(*this, p, j)];
      for (std::size_t j = 0; j < c.dim; ++j) {
        first -= e.impulse[j] * rate[j];
        Real hr = 0;
        for (std::size_t k = 0; k < c.dim; ++k) hr += e.h(j, k) * rate[k];
        second += rate[j] * hr;
      }
    } else {
      const BoxRowResult r =
          box_row(uni_value[p] + alpha * uni_rate[p], data->uni_weight[p],
                  uni->uni_lambda_lower_bound[p], uni->uni_lambda_upper_bound[p]);
      first -= r.lambda * uni_rate[p];
      second += r.weight * uni_rate[p] * uni_rate[p];
    }
  }
  return {first, second};
}

namespace {

// The root of Δ'(α) = a + α b + constraint slope, from Δ'(0) = slope < 0:
// Newton steps on Δ' inside the bracket [lo, hi] of its signs, regula falsi
// (then bisection) where a step leaves the bracket, doubling while no upper
// end is known. Returns 0 when no step was found.
Real exact_step(const NewtonProblem& p, Real slope, Real a, Real b, std::span<const Real> eq_value,
                std::span<const Real> eq_rate, std::span<const Real> uni_value,
                std::span<const Real> uni_rate) {
  constexpr int kMaxTrials = 12;
  constexpr Real kMaxStep = 1e6;
  const Real enough = Real(0.01) * std::fabs(slope);
  Real lo = 0, g_lo = slope, hi = std::numeric_limits<Real>::infinity(), g_hi = 0;
  Real alpha = 1;
  for (int trial = 0; trial < kMaxTrials; ++trial) {
    const auto [cf, cs] = p.constraint_cost_slope(eq_value, eq_rate, uni_value, uni_rate, alpha);
    const Real g = a + alpha * b + cf, h = b + cs;
    if (!std::isfinite(g) || !std::isfinite(h)) return 0;
    if (std::fabs(g) <= enough) return alpha;
    if (g < 0) {
      lo = alpha, g_lo = g;
    } else {
      hi = alpha, g_hi = g;
    }
    Real next = h > 0 ? alpha - g / h : std::numeric_limits<Real>::quiet_NaN();
    if (std::isinf(hi)) {
      if (!(next > lo)) next = 2 * lo;
      next = std::min(next, std::min(4 * lo, kMaxStep));
    } else if (!(next > lo && next < hi)) {
      next = lo - g_lo * (hi - lo) / (g_hi - g_lo);
      if (!(next > lo && next < hi)) next = Real(0.5) * (lo + hi);
    }
    if (next == alpha) break;
    alpha = next;
  }
  // Out of trials: the bracket's lower end lowers the cost (Δ' < 0 up to it).
  return lo;
}

}  // namespace

LineSearchResult newton_line_search(const NewtonProblem& p, Real slope, Real a, Real b,
                                    std::span<const Real> eq_value, std::span<const Real> eq_rate,
                                    std::span<const Real> uni_value,
                                    std::span<const Real> uni_rate) {
  const LineSearchResult failed;
  auto armijo = [&](Real alpha) -> std::optional<LineSearchResult> {
    const Real dq = alpha * a + Real(0.5) * alpha * alpha * b;
    const Real change =
        dq + p.constraint_cost_change(eq_value, eq_rate, uni_value, uni_rate, alpha);
    if (std::isfinite(change) && change <= Real(1e-4) * alpha * slope) {
      return LineSearchResult{true, alpha, change, dq};
    }
    return std::nullopt;
  };
  if (auto full = armijo(1)) return *full;
  const Real exact = exact_step(p, slope, a, b, eq_value, eq_rate, uni_value, uni_rate);
  if (exact > 0 && exact != 1) {
    if (auto step = armijo(exact)) return *step;
  }
  for (Real alpha = Real(0.5); alpha >= Real(1e-6); alpha = alpha * Real(0.5)) {
    if (auto step = armijo(alpha)) return *step;
  }
  return failed;
}

}  // namespace kavelune_core::solver
