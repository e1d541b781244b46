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

  static HFieldGrid of(const kavelune_core::model::HField& h) {
    HFieldGrid g;
    g.rows = h.nrow;
    g.cols = h.ncol;
    g.dx = h.cell_size_x;
    g.dy = h.cell_size_y;
    g.half_x = static_cast<Real>(h.ncol > 0 ? h.ncol - 1 : 0) * g.dx * Real(0.5);
    g.half_y = static_cast<Real>(h.nrow > 0 ? h.nrow - 1 : 0) * g.dy * Real(0.5);
    return g;
  }

  Real sample(std::span<const Real> heights, Real x, Real y) const {
    Real u = (x + half_x) / dx;
    Real v = (y + half_y) / dy;
    if (!std::isfinite(u) || !std::isfinite(v) || rows == 0 || cols == 0) {
      return std::numeric_limits<Real>::quiet_NaN();
    }
    u = std::min(std::max(u, Real(0)), static_cast<Real>(cols - 1));
    v = std::min(std::max(v, Real(0)), static_cast<Real>(rows - 1));
    // Clamped to >= 0, so the signed conversion (one instruction) floors.
    const auto c0 = static_cast<std::size_t>(static_cast<std::int64_t>(u));
    const auto r0 = static_cast<std::size_t>(static_cast<std::int64_t>(v));
    const std::size_t c1 = std::min(c0 + 1, cols - 1);
    const std::size_t r1 = std::min(r0 + 1, rows - 1);
    if (r1 * cols + c1 >= heights.size()) {
      kavel_utils::fatal("height sample {} out of range", r1 * cols + c1);
    }
    const Real fu = u - static_cast<Real>(c0);
    const Real fv = v - static_cast<Real>(r0);
    return heights[r0 * cols + c0] * (1 - fu) * (1 - fv) + heights[r0 * cols + c1] * fu * (1 - fv) +
           heights[r1 * cols + c0] * (1 - fu) * fv + heights[r1 * cols + c1] * fu * fv;
  }
};

}  // namespace kavelune_python
