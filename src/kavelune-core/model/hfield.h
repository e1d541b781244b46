#pragma once
// Height fields and cooked-shape bounds as far as the core needs them: each
// height-field asset's name, grid, cell sizes and local box.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/model/collider.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::model {

struct BoxBounds {
  std::array<Real, 3> min{};
  std::array<Real, 3> max{};
};

struct HField {
  std::optional<std::string> name;  // the asset's name in the scene, if it has one
  std::uint64_t nrow = 0;
  std::uint64_t ncol = 0;
  std::vector<Real> heights;  // nrow * ncol samples, row-major, row 0 on the minus-y side
  Real cell_size_x = 0;       // between columns
  Real cell_size_y = 0;       // between rows
  BoxBounds local_box;

  // Six vertex indices per grid cell (vertex (row, col) is row * ncol +
  // col): (lower left, lower right, upper left), (lower right, upper right,
  // upper left). Fewer than two rows or columns gives nothing.
  static std::vector<std::uint32_t> triangle_indices(std::uint64_t ncol, std::uint64_t nrow);
};

// The model's height-field assets in asset-index order.
struct HFieldAssets {
  static constexpr std::string_view kTypePath = type_paths::kHFieldAssets;
  std::vector<HField> items;
};

struct RuntimeConvexHullIndex {
  static constexpr std::string_view kTypePath = type_paths::kRuntimeConvexHullIndex;
  std::vector<BoxBounds> bounds;  // per ConvexHullId
};

struct RuntimeSdfOctreeBounds {
  static constexpr std::string_view kTypePath = type_paths::kRuntimeSdfOctreeBounds;
  std::vector<BoxBounds> bounds;  // per SDF octree
};

// Box of a sphere, cylinder, capsule, cuboid or ellipsoid in its collider's
// own frame, cylinders and capsules extending along `shape_axis` (0 X, 1 Y,
// 2 Z). Bad sizes are fatal with the shape checks' texts; so is another kind.
BoxBounds primitive_local_bounds(const Shape& shape, std::uint64_t shape_axis);

// Box of any shape in its collider's own frame, min and max as computed or as
// stored with the asset; nothing for an infinite plane. Asset-backed shapes
// read their boxes from the model set (bad ids are fatal).
std::optional<BoxBounds> shape_local_bounds(const Shape& shape, std::uint64_t shape_axis,
                                            const AnySet& model);

// Box of a collider in its owner's frame; nothing for an infinite plane.
// Reads the scene's shape_axis and the asset bounds from the model set.
std::optional<LocalBox> collider_owner_aabb(const Collider& collider, const AnySet& model);

}  // namespace kavelune_core::model
