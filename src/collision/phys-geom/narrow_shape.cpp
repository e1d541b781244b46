#include "collision/phys-geom/narrow_shape.h"
#include "kavel-utils/enum_names.h"

namespace phys_geom {

namespace {
constexpr auto kShapeKindNames = std::to_array<kavel_utils::EnumName<ShapeKind>>({
    {ShapeKind::Cuboid, "Cuboid"},
    {ShapeKind::Sphere, "Sphere"},
    {ShapeKind::Capsule, "Capsule"},
    {ShapeKind::Cylinder, "Cylinder"},
    {ShapeKind::ConvexHull, "ConvexHull"},
    {ShapeKind::Sdf, "Sdf"},
    {ShapeKind::InfinitePlane, "InfinitePlane"},
    {ShapeKind::Ellipsoid, "Ellipsoid"},
    {ShapeKind::Plugin, "Plugin"},
    {ShapeKind::Unavailable, "Unavailable"},
});
}  // namespace

std::string_view shape_kind_name(ShapeKind k) {
  return kavel_utils::enum_name(kShapeKindNames, k, "Unknown");
}

}  // namespace phys_geom
