#pragma once
// Geometries: shape, placement, filtering, look, inertia and contact material.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "brevant-scene-descriptor/collision.h"
#include "brevant-scene-descriptor/force.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

enum class ShapeType : std::uint8_t {
  Plane,
  Sphere,
  Capsule,
  Cylinder,
  Box,
  Ellipsoid,
  Mesh,
  HField,
  InfinitePlane,
  Sdf
};

// How a primitive shape that names a mesh is fitted to it.
enum class ShapeFit : std::uint8_t { Aabb, InertiaBox };

struct GeomVisualAttrs {
  std::optional<std::string> material;
  std::optional<Color> color;
  std::uint8_t group = 0;  // 0-2 visible by default; at most MAX_GROUP_SIZE - 1
  bool operator==(const GeomVisualAttrs&) const = default;
};
inline constexpr std::uint8_t MAX_GROUP_SIZE = 8;

struct PhysicsMaterial {
  ConstraintForceModel contact_model{ConstraintForceModel::Impedance{
      {StiffnessDamping{2500.0f, 100.0f}, Impedance{0.9f, 0.95f, 0.001f, 0.5f, 2.0f}}}};
  float force_mix = 1.0f;
  float density = 1000.0f;
  std::array<float, 3> friction{1.0f, 0.005f, 0.0001f};  // sliding, torsional, rolling
  std::uint8_t condim = 3;
  bool operator==(const PhysicsMaterial&) const = default;
};

// Inertial properties in the owner's frame; every component optional.
struct Inertia {
  std::optional<Vec3f> pos;
  std::optional<Quatf> orientation;
  std::optional<float> mass;
  std::optional<Vec3f> diag_inertia;  // mass-weighted principal moments

  // A zero mass may not be combined with authored components.
  std::expected<void, std::string> validate() const;
  bool operator==(const Inertia&) const = default;
};

struct Geometry {
  std::optional<std::string> name;
  std::uint32_t priority = 0;
  ShapeType shape = ShapeType::Sphere;
  Vec3f position;
  Quatf orientation;
  std::optional<std::string> mesh;
  std::optional<Vec3f> mesh_scale;
  std::optional<std::string> hfield;
  std::array<float, 3> size{};
  CollisionMask collision_mask;
  GeomVisualAttrs visual;
  Inertia inertial;
  PhysicsMaterial physics_material;
  float margin = 0.0f;
  float gap = 0.0f;
  bool operator==(const Geometry&) const = default;
};

KVX_ENUM(ShapeType, KVX_UNIT("Plane"), KVX_UNIT("Sphere"), KVX_UNIT("Capsule"),
         KVX_UNIT("Cylinder"), KVX_UNIT("Box"), KVX_UNIT("Ellipsoid"), KVX_UNIT("Mesh"),
         KVX_UNIT("HField"), KVX_UNIT("InfinitePlane"), KVX_UNIT("Sdf"));
KVX_ENUM(ShapeFit, KVX_UNIT("Aabb"), KVX_UNIT("InertiaBox"));
KVX_RECORD(GeomVisualAttrs, KVX_OPT(material), KVX_OPT(color), KVX_REQ(group));
KVX_RECORD(PhysicsMaterial, KVX_REQ(contact_model), KVX_REQ(force_mix), KVX_REQ(density),
           KVX_REQ(friction), KVX_REQ(condim));
KVX_RECORD(Inertia, KVX_OPT(pos), KVX_OPT(orientation), KVX_OPT(mass), KVX_OPT(diag_inertia));
KVX_RECORD_DEFAULT(Geometry, KVX_DEF(name), KVX_DEF(priority), KVX_DEF(shape), KVX_DEF(position),
                   KVX_DEF(orientation), KVX_DEF(mesh), KVX_DEF(mesh_scale), KVX_DEF(hfield),
                   KVX_DEF(size), KVX_DEF(collision_mask), KVX_DEF(visual), KVX_DEF(inertial),
                   KVX_DEF(physics_material), KVX_DEF(margin), KVX_DEF(gap));

}  // namespace brevant_scene_descriptor
