#pragma once
// The sampling grid of one height-field asset, centred on its frame's
// origin: column 0 at x = -half_x, row 0 (the -y side) at y = -half_y. A
// height is the bilinear blend of the four samples around the point, the
// point first clamped to the grid so that beyond an edge the edge's samples
// answer. A grid coordinate that is not finite (a NaN or infinite point, a
// zero cell size) gives NaN and reads nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "kavel-utils/fatal.h"
#include "kavel-utils/real.h"
#include "kavelune-core/model/hfield.h"

namespace kavelune_python {

struct HFieldGrid {
  using Real = kavel_utils::Real;
  std::size_t rows = 0;
  std::size_t cols = 0;
  Real dx = 0;
  Real dy = 0;
  Real half_x = 0;
  Real half_y = 0;
  // Grid coordinates per unit of local x and y (infinite for a zero cell),
  // and the largest column and row coordinates.
  Real inv_dx = 0;
  Real inv_dy = 0;
  Real last_col = 0;
  Real last_row = 0;

  static HFieldGrid of(const kavelune_core::model::HField& h) {
    HFieldGrid g;
    g.rows = h.nrow;
    g.cols = h.ncol;
    g.dx = h.cell_size_x;
    g.dy = h.cell_size_y;
    g.half_x = static_cast<Real>(h.ncol > 0 ? h.ncol - 1 : 0) * g.dx * Real(0.5);
    g.half_y = static_cast<Real>(h.nrow > 0 ? h.nrow - 1 : 0) * g.dy * Real(0.5);
    g.inv_dx = Real(1) / g.dx;
    g.inv_dy = Real(1) / g.dy;
    g.last_col = static_cast<Real>(h.ncol > 0 ? h.ncol - 1 : 0);
    g.last_row = static_cast<Real>(h.nrow > 0 ? h.nrow - 1 : 0);
    return g;
  }

  // Fatal unless `heights` holds every sample of the grid. Checked once per
  // call by the batched readers, which then sample many points with `at`.
  void check(std::span<const Real> heights) const {
    if (rows != 0 && cols != 0 && rows * cols > heights.size()) {
      kavel_utils::fatal("height sample {} out of range", rows * cols - 1);
    }
  }

  // The height at grid coordinates (u, v): u counts columns from x =
  // -half_x, v rows from y = -half_y. The grid must fit `heights` (check).
  Real at(const Real* heights, Real u, Real v) const {
    if (!std::isfinite(u) || !std::isfinite(v) || rows == 0 || cols == 0) {
      return std::numeric_limits<Real>::quiet_NaN();
    }
    u = std::min(std::max(u, Real(0)), last_col);
    v = std::min(std::max(v, Real(0)), last_row);
    // Clamped to >= 0, so the signed conversion (one instruction) floors;
    // signed indices convert back to Real without the unsigned detour.
    const auto c0 = static_cast<std::int64_t>(u);
    const auto r0 = static_cast<std::int64_t>(v);
    const std::int64_t ncols = static_cast<std::int64_t>(cols);
    const std::int64_t c1 = std::min<std::int64_t>(c0 + 1, ncols - 1);
    const std::int64_t r1 = std::min<std::int64_t>(r0 + 1, static_cast<std::int64_t>(rows) - 1);
    const Real fu = u - static_cast<Real>(c0);
    const Real fv = v - static_cast<Real>(r0);
    const Real* lo = heights + r0 * ncols;
    const Real* hi = heights + r1 * ncols;
    const Real bottom = lo[c0] + (lo[c1] - lo[c0]) * fu;
    const Real top = hi[c0] + (hi[c1] - hi[c0]) * fu;
    return bottom + (top - bottom) * fv;
  }

  // Four points at once, as `at` gives them one by one: the arithmetic in
  // lanes, the four reads of each point one by one. Lane indices are 32-bit:
  // a grid of more samples than that has `lanes_fit` false and is read with
  // `at` alone.
  using Lanes = Real __attribute__((vector_size(4 * sizeof(Real))));
  using IndexLanes = std::int32_t __attribute__((vector_size(16)));
  bool lanes_fit() const {
    return rows * cols <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  }
  Lanes at4(const Real* heights, Lanes u, Lanes v) const {
    const Lanes zero = {};
    const Lanes nan = zero + std::numeric_limits<Real>::quiet_NaN();
    if (rows == 0 || cols == 0) return nan;
    // x - x is 0 exactly for finite x and NaN for NaN and infinities.
    const auto finite = (u - u == zero) & (v - v == zero);
    u = finite ? u : zero;
    v = finite ? v : zero;
    const Lanes cmax = zero + last_col, rmax = zero + last_row;
    u = u < zero ? zero : u;
    u = u > cmax ? cmax : u;
    v = v < zero ? zero : v;
    v = v > rmax ? rmax : v;
    const IndexLanes c0 = __builtin_convertvector(u, IndexLanes);
    const IndexLanes r0 = __builtin_convertvector(v, IndexLanes);
    const Lanes fu = u - __builtin_convertvector(c0, Lanes);
    const Lanes fv = v - __builtin_convertvector(r0, Lanes);
    const auto ncols = static_cast<std::int32_t>(cols), nrows = static_cast<std::int32_t>(rows);
    const IndexLanes dc = (c0 + 1 < ncols) & 1;
    const IndexLanes dr = (r0 + 1 < nrows) & ncols;
    const IndexLanes k = r0 * ncols + c0;
    Lanes h00, h01, h10, h11;
    for (int l = 0; l < 4; ++l) {
      const Real* p = heights + k[l];
      h00[l] = p[0];
      h01[l] = p[dc[l]];
      h10[l] = p[dr[l]];
      h11[l] = p[dr[l] + dc[l]];
    }
    const Lanes bottom = h00 + (h01 - h00) * fu;
    const Lanes top = h10 + (h11 - h10) * fu;
    const Lanes h = bottom + (top - bottom) * fv;
    return finite ? h : nan;
  }

  Real sample(std::span<const Real> heights, Real x, Real y) const {
    check(heights);
    return at(heights.data(), (x + half_x) * inv_dx, (y + half_y) * inv_dy);
  }
};

}  // namespace kavelune_python
