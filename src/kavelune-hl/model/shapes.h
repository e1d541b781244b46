#pragma once
// One table of what each scene shape means to the compiler: the collider it
// lowers to, its size checks with their texts, its local box along the
// primitive axis, its inertia per unit mass and its volume. Collider
// lowering, inertia and the geom box queries all read this table, so the
// size conventions (capsule and cylinder size = (radius, half height), the
// collider's = (half height, radius)) live in one place.

#include <array>
#include <optional>
#include <string>

#include "brevant-scene-descriptor/multibody/geom.h"
#include "kavelune-core/model/collider.h"

namespace kavelune_hl {

using brevant_scene_descriptor::ShapeType;
using kavel_utils::Real;

struct Box3 {
  std::array<Real, 3> min{};
  std::array<Real, 3> max{};
  bool operator==(const Box3&) const = default;
};

// The first failed size check of a primitive, as its fixed text; nothing
// when the size is fine or the shape reads no size. `for_box` selects the
// box query's checks (the ellipsoid is checked there, not for inertia).
std::optional<std::string> shape_size_error(ShapeType shape, const std::array<float, 3>& size,
                                            bool for_box);

// The core collider shape of a primitive (plane, sphere, capsule, cylinder,
// box, ellipsoid); nothing for asset-backed shapes.
std::optional<kavelune_core::model::Shape> primitive_collider_shape(
    ShapeType shape, const std::array<float, 3>& size);

// Local box of a primitive with its axis along `axis` (0 X, 1 Y, 2 Z); the
// size must have passed shape_size_error(for_box = true). Nothing for the
// infinite plane and the asset-backed shapes.
std::optional<Box3> primitive_local_box(ShapeType shape, const std::array<float, 3>& size,
                                        std::uint64_t axis);

// Principal moments per unit mass, the primitive's own axis along local +y
// (capsule, cylinder); zeros for planes and height fields. Meshes are not
// covered here.
std::array<Real, 3> primitive_unit_moments(ShapeType shape, const std::array<float, 3>& size);

// Volume of a primitive; 0 for every shape without one.
Real primitive_volume(ShapeType shape, const std::array<float, 3>& size);

// The variant name of a shape, as scene texts print it.
const char* shape_name(ShapeType shape);

}  // namespace kavelune_hl
