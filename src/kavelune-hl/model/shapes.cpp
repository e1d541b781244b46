#include "kavelune-hl/model/shapes.h"

#include <cmath>
#include <numbers>

namespace kavelune_hl {

namespace km = kavelune_core::model;

namespace {

constexpr Real kPi = std::numbers::pi_v<Real>;
constexpr Real kSphereVolume = Real(4.1887903);  // 4 pi / 3

}  // namespace

std::optional<std::string> shape_size_error(ShapeType shape, const std::array<float, 3>& s,
                                            bool for_box) {
  switch (shape) {
    case ShapeType::Sphere:
      if (!(s[0] > 0)) return "assertion failed: radius > 0.0";
      break;
    case ShapeType::Capsule:
      if (!(s[1] >= 0)) return "assertion failed: half_height >= 0.0";
      if (!(s[0] > 0)) return "assertion failed: radius > 0.0";
      break;
    case ShapeType::Cylinder:
      if (!(s[0] > 0)) return "assertion failed: radius > 0.0";
      if (!(s[1] > 0)) return "assertion failed: half_height > 0.0";
      break;
    case ShapeType::Box:
      for (int i = 0; i < 3; ++i) {
        if (!(2 * s[i] > 0)) return "assertion failed: length[" + std::to_string(i) + "] > 0.0";
      }
      break;
    case ShapeType::Ellipsoid:
      if (for_box && !(s[0] > 0 && s[1] > 0 && s[2] > 0)) {
        return "Ellipsoid semi-axes must be positive";
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<km::Shape> primitive_collider_shape(ShapeType shape, const std::array<float, 3>& s) {
  switch (shape) {
    case ShapeType::Plane:
    case ShapeType::InfinitePlane:
      return km::Shape::plane();
    case ShapeType::Sphere:
      return km::Shape::sphere(s[0]);
    case ShapeType::Capsule:
      return km::Shape::capsule(s[1], s[0]);
    case ShapeType::Cylinder:
      return km::Shape::cylinder(s[1], s[0]);
    case ShapeType::Box:
      return km::Shape::cuboid(s[0], s[1], s[2]);
    case ShapeType::Ellipsoid:
      return km::Shape::ellipsoid(s[0], s[1], s[2]);
    default:
      return std::nullopt;
  }
}

std::optional<Box3> primitive_local_box(ShapeType shape, const std::array<float, 3>& s,
                                        std::uint64_t axis) {
  Box3 b;
  auto set = [&](int a, Real half) {
    b.min[a] = -half;
    b.max[a] = half;
  };
  // Along the axis `along`, across it `across` on both other axes.
  auto axial = [&](Real along, Real across) {
    for (int a = 0; a < 3; ++a) set(a, static_cast<std::uint64_t>(a) == axis ? along : across);
  };
  switch (shape) {
    case ShapeType::Plane: {
      const Real ext[2] = {std::fabs(s[0]), std::fabs(s[1])};
      int k = 0;
      for (int a = 0; a < 3; ++a) {
        if (static_cast<std::uint64_t>(a) == axis) {
          set(a, 0);
        } else {
          set(a, ext[k++]);
        }
      }
      return b;
    }
    case ShapeType::Sphere:
      axial(s[0], s[0]);
      return b;
    case ShapeType::Capsule:
      axial(s[1] + s[0], s[0]);
      return b;
    case ShapeType::Cylinder:
      axial(s[1], s[0]);
      return b;
    case ShapeType::Box:
      for (int a = 0; a < 3; ++a) set(a, 2 * s[a] * Real(0.5));
      return b;
    case ShapeType::Ellipsoid:
      for (int a = 0; a < 3; ++a) set(a, s[a]);
      return b;
    default:
      return std::nullopt;
  }
}

std::array<Real, 3> primitive_unit_moments(ShapeType shape, const std::array<float, 3>& s) {
  switch (shape) {
    case ShapeType::Sphere: {
      const Real i = Real(0.4) * s[0] * s[0];
      return {i, i, i};
    }
    case ShapeType::Capsule: {
      // A solid capsule of one density: a cylinder of length L and two
      // hemispherical caps, each cap's centre of mass 3r/8 from the base.
      const Real r = s[0], L = 2 * s[1];
      const Real mc = kPi * r * r * L;
      const Real ms = kSphereVolume * r * r * r;
      const Real axial = (mc * r * r / 2 + ms * 2 * r * r / 5) / (mc + ms);
      const Real trans =
          (mc * (L * L / 12 + r * r / 4) + ms * (2 * r * r / 5 + L * L / 4 + 3 * L * r / 8)) /
          (mc + ms);
      return {trans, axial, trans};
    }
    case ShapeType::Cylinder: {
      const Real r = s[0], L = 2 * s[1];
      const Real t = (L * L + 3 * r * r) / 12;
      return {t, r * r / 2, t};
    }
    case ShapeType::Box: {
      const Real lx = 2 * s[0], ly = 2 * s[1], lz = 2 * s[2];
      return {(ly * ly + lz * lz) / 12, (lx * lx + lz * lz) / 12, (lx * lx + ly * ly) / 12};
    }
    case ShapeType::Ellipsoid: {
      const Real a = s[0], b = s[1], c = s[2];
      return {(b * b + c * c) / 5, (a * a + c * c) / 5, (a * a + b * b) / 5};
    }
    default:
      return {0, 0, 0};
  }
}

Real primitive_volume(ShapeType shape, const std::array<float, 3>& s) {
  switch (shape) {
    case ShapeType::Sphere:
      return kSphereVolume * s[0] * s[0] * s[0];
    case ShapeType::Capsule:
      return kPi * s[0] * s[0] * (4 * s[0] / 3 + 2 * s[1]);
    case ShapeType::Cylinder:
      return kPi * s[0] * s[0] * 2 * s[1];
    case ShapeType::Box:
      return 8 * s[0] * s[1] * s[2];
    case ShapeType::Ellipsoid:
      return kSphereVolume * s[0] * s[1] * s[2];
    default:
      return 0;
  }
}

const char* shape_name(ShapeType shape) {
  constexpr const char* names[] = {"Plane",     "Sphere", "Capsule", "Cylinder",      "Box",
                                   "Ellipsoid", "Mesh",   "HField",  "InfinitePlane", "Sdf"};
  return names[static_cast<int>(shape)];
}

}  // namespace kavelune_hl
