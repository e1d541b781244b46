#pragma once
// Small fixed-size linear algebra for the whole system: vectors, matrices,
// quaternions and poses in the build's Real type, as Eigen fixed-size types.
//
// A pose is a translation and a unit quaternion. Everywhere it is exchanged as
// seven numbers (arrays, files, Python) the order is [x, y, z, qx, qy, qz, qw].

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <array>

#include "kavel-utils/real.h"

namespace brevant_math {

using kavel_utils::Real;

using Vec2 = Eigen::Matrix<Real, 2, 1>;
using Vec3 = Eigen::Matrix<Real, 3, 1>;
using Vec4 = Eigen::Matrix<Real, 4, 1>;
using Vec6 = Eigen::Matrix<Real, 6, 1>;
using Mat3 = Eigen::Matrix<Real, 3, 3>;
using Mat6 = Eigen::Matrix<Real, 6, 6>;
using Quat = Eigen::Quaternion<Real>;
using VecX = Eigen::Matrix<Real, Eigen::Dynamic, 1>;
using MatX = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;

using Vec3d = Eigen::Vector3d;
using Mat3d = Eigen::Matrix3d;
using Quatd = Eigen::Quaterniond;

// A rigid transform: rotate, then translate.
struct Pose {
  Vec3 translation = Vec3::Zero();
  Quat rotation = Quat::Identity();

  static Pose identity() { return {}; }

  Vec3 transform_point(const Vec3& p) const { return rotation * p + translation; }
  Vec3 transform_vector(const Vec3& v) const { return rotation * v; }
  Vec3 inverse_transform_point(const Vec3& p) const {
    return rotation.conjugate() * (p - translation);
  }

  Pose operator*(const Pose& o) const {
    return {rotation * o.translation + translation, rotation * o.rotation};
  }
  Pose inverse() const {
    Quat inv = rotation.conjugate();
    return {inv * (-translation), inv};
  }

  // [x, y, z, qx, qy, qz, qw]
  std::array<Real, 7> to_array() const {
    return {translation.x(), translation.y(), translation.z(), rotation.x(),
            rotation.y(),    rotation.z(),    rotation.w()};
  }
  static Pose from_array(const Real* a) {
    return {Vec3(a[0], a[1], a[2]), Quat(a[6], a[3], a[4], a[5])};
  }
};

}  // namespace brevant_math
