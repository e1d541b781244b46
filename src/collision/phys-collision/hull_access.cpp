#include "collision/phys-collision/hull_access.h"

#include "collision/phys-geom/shape_container.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

const ConvexHullWide& lookup_hull(const ShapeContainer* container, std::uint64_t id,
                                  const char* message) {
  if (container == nullptr) kavel_utils::fatal("ShapeContainer is required for ConvexHullWide");
  const ConvexHullWide* h = container->find_hull(phys_geom::ShapeId{id});
  if (h == nullptr) kavel_utils::fatal("{}", message);
  return *h;
}

float hull_size_scale(const ConvexHullWide& h) {
  const Vec3f v = to_vec3f(h.vertex(0));
  const Vec3f c = to_vec3f(h.centroid);
  return (std::abs(v.x() - c.x()) + std::abs(v.y() - c.y()) + std::abs(v.z() - c.z())) *
         0.33333334f;
}

}  // namespace phys_collision
