#pragma once
// Rigid-body mass-property arithmetic shared by the compilers: principal
// axes of an inertia tensor, the inertia of a solid tetrahedron, combining
// and moving mass properties. Fixed-size values only; nothing allocates.

#include <array>
#include <optional>

#include "brevant-math/math.h"

namespace kavelune_core::algorithm {

using brevant_math::Mat3;
using brevant_math::Quat;
using brevant_math::Vec3;
using kavel_utils::Real;

struct MassProperties {
  Vec3 centre = Vec3::Zero();  // centre of mass in the record's frame
  Mat3 tensor = Mat3::Zero();  // about the frame origin, not the centre
  Real mass = 0;

  // Combines `other` (same frame) into this record. Two zero masses keep
  // this record's centre: the mass-weighted mean has no value there, and a
  // NaN centre would poison every later combination.
  void add(const MassProperties& other);
  // Expresses the record in the frame in which (rotation, translation)
  // places the record's old frame.
  void transform(const Quat& rotation, const Vec3& translation);
};

// The inertial description of a high-level body or shape.
struct PrincipalInertia {
  std::optional<std::array<Real, 4>> orientation;  // x, y, z, w; absent: identity
  std::optional<std::array<Real, 3>> position;     // absent: the origin
  std::array<Real, 3> principal_moments{1, 1, 1};
};

struct PrincipalAxes {
  Vec3 moments;   // the diagonal after the last pass, not sorted
  Quat rotation;  // A = R diag(moments) R^T
};

// Jacobi rotations accumulated in a quaternion, at most 24.
PrincipalAxes principal_inertia_axes(const Mat3& a);

// Inertia tensor per unit mass of the solid tetrahedron, about the origin.
Mat3 tetrahedron_unit_inertia(const std::array<Vec3, 4>& v);

}  // namespace kavelune_core::algorithm
