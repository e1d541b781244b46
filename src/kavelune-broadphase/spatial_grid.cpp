#include "kavelune-broadphase/spatial_grid.h"

#include <cmath>
#include <limits>

#include "kavel-utils/profiler/profiler.h"

namespace kavelune_broadphase {

namespace {

// Float to integer conversions that saturate and map NaN to 0.
std::uint64_t to_u64_sat(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}
std::int64_t to_i64_sat(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
  if (x < -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

void planar_axes(std::uint64_t dropped, int& u, int& v) {
  u = dropped == 0 ? 1 : 0;
  v = dropped == 2 ? 1 : 2;
}

}  // namespace

void SpatialGrid::reset() {
  for (std::size_t i = 0; i < used_; ++i) {
    cells_[i].first.clear();
    cells_[i].second.clear();
  }
  for (Slot& s : slots_) s.cell = kEmptySlot;
  used_ = 0;
  axis = 2;
  lower[0] = lower[1] = upper[0] = upper[1] = 0.0f;
  counts[0] = counts[1] = 0;
  cell_size[0] = cell_size[1] = 0.0f;
  has_second = false;
}

void SpatialGrid::size_for(const Aabb3& bounds, std::size_t n) {
  const Vec3f e = box_max(bounds) - box_min(bounds);
  // Drop the flattest axis; ties prefer x, then y.
  if (e.x() <= e.y() && e.x() <= e.z()) {
    axis = 0;
  } else if (e.y() <= e.z()) {
    axis = 1;
  } else {
    axis = 2;
  }
  int au, av;
  planar_axes(axis, au, av);
  const int planar[2] = {au, av};
  float ext[2];
  for (int k = 0; k < 2; ++k) {
    const float a = bounds.min[planar[k]];
    const float b = bounds.max[planar[k]];
    lower[k] = std::fmin(a, b);
    upper[k] = std::fmax(a, b);
    ext[k] = std::fmax(upper[k] - lower[k], 0.001f);
  }
  const std::uint64_t g = (n + 9) / 10;
  const std::uint64_t cols = to_u64_sat(std::ceil(std::sqrt(float(g) * ext[0] / ext[1])));
  if (cols == 0) kavel_utils::fatal("attempt to divide by zero");
  const std::uint64_t rows = g / cols + (g % cols != 0 ? 1 : 0);
  counts[0] = std::max<std::uint64_t>(cols, 2);
  counts[1] = std::max<std::uint64_t>(rows, 2);
  cell_size[0] = ext[0] / float(counts[0]);
  cell_size[1] = ext[1] / float(counts[1]);
}

CellRange SpatialGrid::cell_range(const Aabb3& box) const {
  int au, av;
  planar_axes(axis, au, av);
  const int planar[2] = {au, av};
  std::int64_t lo[2], hi[2];
  for (int k = 0; k < 2; ++k) {
    const float a = std::fmin(box.min[planar[k]], box.max[planar[k]]);
    const float b = std::fmax(box.min[planar[k]], box.max[planar[k]]);
    const std::int64_t top =
        counts[k] == 0
            ? -1
            : std::int64_t(std::min<std::uint64_t>(
                  counts[k] - 1, std::uint64_t(std::numeric_limits<std::int64_t>::max())));
    std::int64_t l =
        std::max<std::int64_t>(to_i64_sat(std::floor((a - lower[k]) / cell_size[k])), 0);
    std::int64_t h = to_i64_sat(std::ceil((b - lower[k]) / cell_size[k]));
    h = h == std::numeric_limits<std::int64_t>::min() ? h : h - 1;
    // Every box enters at least one cell: a zero-thickness box lying on a
    // cell boundary (lo = k, hi = k - 1) takes the cell above the boundary,
    // and a box at or past the far edge takes the last cell. Without this,
    // a flat box on a boundary would never be paired.
    l = std::min(l, top);
    h = std::clamp(std::max(h, l), std::int64_t(0), std::max<std::int64_t>(top, 0));
    lo[k] = l;
    hi[k] = h;
  }
  return CellRange{lo[0], hi[0], lo[1], hi[1]};
}

std::size_t SpatialGrid::slot_of(CellKey key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = mix_pair(key.u, key.v) & mask;
  while (slots_[i].cell != kEmptySlot && !(slots_[i].key == key)) i = (i + 1) & mask;
  return i;
}

void SpatialGrid::grow_table() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
  for (const Slot& s : old) {
    if (s.cell != kEmptySlot) slots_[slot_of(s.key)] = s;
  }
}

std::uint32_t SpatialGrid::find_or_create(CellKey key) {
  if ((used_ + 1) * 2 > slots_.size()) grow_table();
  const std::size_t i = slot_of(key);
  if (slots_[i].cell != kEmptySlot) return slots_[i].cell;
  if (used_ == cells_.size()) {
    cells_.emplace_back();
    keys_.emplace_back();
  }
  const std::uint32_t cell = static_cast<std::uint32_t>(used_++);
  keys_[cell] = key;
  slots_[i] = Slot{key, cell};
  return cell;
}

const GridCell* SpatialGrid::find(CellKey key) const {
  if (slots_.empty()) return nullptr;
  const Slot& s = slots_[slot_of(key)];
  return s.cell == kEmptySlot ? nullptr : &cells_[s.cell];
}

void SpatialGrid::record_grid_pairs(std::size_t n) {
  kavel_utils::profiler::record_profile_value("grid_pairs", double(n));
}

}  // namespace kavelune_broadphase
