#include "collision/phys-geom/narrow_shape.h"

namespace phys_geom {

std::string_view shape_kind_name(ShapeKind k) {
  switch (k) {
    case ShapeKind::Cuboid:
      return "Cuboid";
    case ShapeKind::Sphere:
      return "Sphere";
    case ShapeKind::Capsule:
      return "Capsule";
    case ShapeKind::Cylinder:
      return "Cylinder";
    case ShapeKind::ConvexHull:
      return "ConvexHull";
    case ShapeKind::Sdf:
      return "Sdf";
    case ShapeKind::InfinitePlane:
      return "InfinitePlane";
    case ShapeKind::Ellipsoid:
      return "Ellipsoid";
    case ShapeKind::Plugin:
      return "Plugin";
    case ShapeKind::Unavailable:
      return "Unavailable";
  }
  return "Unknown";
}

}  // namespace phys_geom
