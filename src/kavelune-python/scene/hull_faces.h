#pragma once
// Polygon faces of a stored convex hull. The collision code keeps a hull's
// faces as triangles; a script asking for the hull's faces expects one convex
// polygon per face plane (a cube has six quadrilaterals, not twelve
// triangles). The merge is made here, on a copy, so the collision storage
// stays as the narrow phase wants it.

#include <cstdint>
#include <vector>

#include "collision/phys-geom/hull_wide.h"

namespace kavelune_python {

struct HullPolygon {
  // Vertex indices (4 * block + lane), counter-clockwise seen from outside.
  std::vector<std::uint32_t> corners;
  // The stored face whose plane the polygon carries: the first stored face
  // of its plane.
  std::uint32_t plane = 0;
};

// Stored faces lying in one plane (same outward normal, every corner on the
// plane within a small tolerance relative to the hull's size) become one
// polygon: the convex outline of their corners, collinear and inner corners
// dropped, starting at the first corner of the plane's first stored face.
// A plane holding a single stored face keeps that face's corners as stored.
// Polygons come in the order of their planes' first stored faces.
std::vector<HullPolygon> hull_polygons(const phys_geom::ConvexHullWide& hull);

}  // namespace kavelune_python
