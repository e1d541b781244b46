#pragma once
// phys-geom: the collision geometry every other collision component shares.
//
// - Primitive records with their validity rules, the axis-aligned box and its
//   two hot operations (world box of an oriented box, point clamping).
// - The four-lane float type, Vec3Wide/QuatWide and the lane gathers the
//   narrow phase tests four pairs at a time with.
// - Narrow-phase shapes (`NarrowShape`, generational `ShapeId`) and the
//   `ShapeContainer` with its convex-hull, SDF and height-field storages.
// - The four-lane hull layout `ConvexHullWide` (support mapping, reference
//   face, raycast, classification) and the single-precision `ConvexHull` of a
//   point cloud built on the double-precision quickhull of `qchull`.
//
// Threading: everything here is a value or read-only after construction; the
// container and its shapes are built once per model, then shared by any
// number of threads without locks. Geometry is single precision; only the
// hull builder runs in double precision.
//
// Errors: broken invariants (stale ids, bad primitive sizes) are fatal errors
// with fixed texts; construction errors users can cause (height fields, SDF
// fields) are result values; bad geometry met while querying is absorbed
// (a raycast reports no hit rather than failing).

#include "collision/phys-geom/aabb3.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/height_field.h"
#include "collision/phys-geom/hull_wide.h"
#include "collision/phys-geom/lanes.h"
#include "collision/phys-geom/narrow_shape.h"
#include "collision/phys-geom/ray.h"
#include "collision/phys-geom/sdf.h"
#include "collision/phys-geom/shape.h"
#include "collision/phys-geom/shape_container.h"
