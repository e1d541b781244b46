// Shapes and meshes into geoms and mesh assets, with their collision
// settings and physics materials.
#include <cmath>

#include <fmt/format.h>

#include "usd2kvx/context.h"

namespace usd2kvx {
namespace {

using Approx = bus::UsdCollisionApproximation;
using Tag = bus::UsdGeomShape::Tag;
constexpr float kHalf = 0.70710677f;

const char* approx_token(Approx a) {
  switch (a) {
    case Approx::None:
      return "none";
    case Approx::ConvexHull:
      return "convexHull";
    case Approx::ConvexDecomposition:
      return "convexDecomposition";
    case Approx::BoundingSphere:
      return "boundingSphere";
    case Approx::BoundingCube:
      return "boundingCube";
    case Approx::MeshSimplification:
      return "meshSimplification";
    case Approx::Sdf:
      break;
  }
  return "sdf";
}

bool mass_authored(const std::optional<bus::UsdMassProperties>& m) {
  return m &&
         (m->mass || m->density || m->center_of_mass || m->diagonal_inertia || m->principal_axes);
}

// The settings that govern a record: its own when their enabled flag is
// known; a mesh below a body otherwise takes the body's, approximation too.
std::optional<bus::UsdColliderSettings> find_usd_collision_settings(
    const bus::UsdGeometry& g, const std::optional<std::string>& owner,
    const UsdConversionContext& cx) {
  if (g.collider && g.collider->collision_enabled) return g.collider;
  if (g.shape.tag != Tag::Mesh || !owner || *owner == g.prim_path) return std::nullopt;
  auto b = cx.rigid_bodies.find(*owner);
  if (b == cx.rigid_bodies.end() || !b->second.collider) return std::nullopt;
  const auto& c = *b->second.collider;
  if (c.collision_enabled.value_or(false) && c.approximation) return c;
  return std::nullopt;
}

std::optional<std::string> lookup_material(const UsdConversionContext& cx,
                                           const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto it = cx.material_names.find(*path);
  if (it == cx.material_names.end()) return std::nullopt;
  return it->second;
}

struct Shared {
  const bus::UsdGeometry& g;
  const UsdConversionContext& cx;
  const UsdPrimPose& pose;
  float margin;
};

bsd::Geometry base_geom(const Shared& s, std::string name, bool displayed, bool colliding) {
  bsd::Geometry out;
  out.name = std::move(name);
  out.position.c = s.pose.translation;
  out.orientation.c = s.pose.rotation;
  out.visual.group = displayed ? 0 : 3;
  out.collision_mask =
      colliding ? bsd::CollisionMask{0xFFFFFFFFu, 0xFFFFFFFFu} : bsd::CollisionMask{0, 0};
  out.physics_material = build_usd_physics_material(s.cx, s.g, colliding);
  out.margin = colliding ? s.margin : 0.0f;
  return out;
}

bsd::Geometry mesh_geom(const Shared& s, std::string name, std::string mesh,
                        std::optional<std::string> material, bool displayed, bool colliding) {
  bsd::Geometry out = base_geom(s, std::move(name), displayed, colliding);
  out.shape = bsd::ShapeType::Mesh;
  out.mesh = std::move(mesh);
  out.mesh_scale = bsd::Vec3f{s.pose.scale};
  out.visual.material = std::move(material);
  return out;
}

Result<void> add_usd_mesh_asset(bsd::AssetSpecs& assets, const std::string& name,
                                bsd::MeshData data, bsd::MeshCollisionCookPolicy cooking) {
  bsd::MeshAsset asset;
  asset.source.value = bsd::MeshSource::Buffer{std::move(data)};
  asset.collision_cooking = cooking;
  if (!assets.meshes.emplace(name, std::move(asset)).second)
    return std::unexpected(fmt::format("Mesh with name '{}' already exists in Assets.", name));
  return {};
}

Result<std::vector<bsd::Geometry>> convert_mesh(const Shared& s, bool colliding,
                                                const std::optional<Approx>& approx,
                                                UsdConversionContext& cx) {
  const bus::UsdGeometry& g = s.g;
  const bus::UsdMesh& m = g.shape.mesh;
  const std::string& path = g.prim_path;
  std::vector<bsd::Geometry> out;
  if (!m.points || !m.face_vertex_counts || !m.face_vertex_indices) return out;
  auto source = triangulate_usd_mesh(m, path);
  if (!source) return std::unexpected(source.error());
  std::vector<const bus::UsdMaterialSubset*> subsets;
  for (const auto& sub : m.material_subsets) {
    if (!sub.face_indices.empty()) subsets.push_back(&sub);
  }
  std::vector<std::uint64_t> rest;
  if (!subsets.empty()) {
    auto r = check_usd_geom_subsets(*source, subsets, path);
    if (!r) return std::unexpected(r.error());
    rest = std::move(*r);
  }
  const std::string asset = ".#" + path;
  const auto cooking = colliding && approx == Approx::ConvexDecomposition
                           ? bsd::MeshCollisionCookPolicy::ConvexDecomposition
                           : bsd::MeshCollisionCookPolicy::Default;
  std::optional<bsd::Geometry> bound;
  if (colliding && (approx == Approx::BoundingSphere || approx == Approx::BoundingCube)) {
    const auto& pts = *m.points;
    if (pts.empty()) {
      return std::unexpected(
          fmt::format("mesh collision approximation {} requires non-empty points on {}",
                      approx_token(*approx), path));
    }
    std::array<float, 3> lo = pts[0], hi = pts[0];
    for (const auto& p : pts) {
      for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
    }
    std::array<float, 3> c{}, h{}, sc{};
    for (int i = 0; i < 3; ++i) {
      c[i] = (lo[i] + hi[i]) / 2;
      const float e = std::fabs((hi[i] - lo[i]) / 2 * s.pose.scale[i]);
      h[i] = std::isnan(e) ? e : std::max(e, 1e-6f);
      sc[i] = c[i] * s.pose.scale[i];
    }
    bsd::Geometry b = base_geom(s, path + "#collider", false, true);
    if (approx == Approx::BoundingSphere) {
      b.shape = bsd::ShapeType::Sphere;
      b.size = {std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), 0, 0};
    } else {
      b.shape = bsd::ShapeType::Box;
      b.size = h;
    }
    const auto off = quat_rotate(s.pose.rotation, sc);
    for (int i = 0; i < 3; ++i) b.position.c[i] = s.pose.translation[i] + off[i];
    bound = std::move(b);
    if (!g.visible) {
      out.push_back(std::move(*bound));
      return out;
    }
  }
  const bool displayed = bound || g.visible;
  const auto material = lookup_material(cx, g.material_binding.material);
  if (subsets.empty()) {
    if (auto r = add_usd_mesh_asset(cx.assets, asset, std::move(source->data), cooking); !r)
      return std::unexpected(r.error());
    out.push_back(mesh_geom(s, path, asset, material, displayed, colliding && !bound));
    if (bound) out.push_back(std::move(*bound));
    return out;
  }
  if (bound) {
    out.push_back(std::move(*bound));
  } else if (colliding) {
    const std::string collider = asset + "#collider";
    bsd::MeshData whole = source->data;
    if (auto r = add_usd_mesh_asset(cx.assets, collider, std::move(whole), cooking); !r)
      return std::unexpected(r.error());
    out.push_back(mesh_geom(s, path + "#collider", collider, std::nullopt, false, true));
  }
  for (const auto* sub : subsets) {
    const std::string name = ".#" + sub->prim_path;
    auto data = extract_usd_submesh(*source, sub->face_indices, name, path);
    if (!data) return std::unexpected(data.error());
    if (auto r = add_usd_mesh_asset(cx.assets, name, std::move(*data),
                                    bsd::MeshCollisionCookPolicy::Default);
        !r)
      return std::unexpected(r.error());
    out.push_back(mesh_geom(s, sub->prim_path, name,
                            lookup_material(cx, sub->material_binding.material), displayed, false));
  }
  if (!rest.empty()) {
    auto data = extract_usd_submesh(*source, rest, asset, path);
    if (!data) return std::unexpected(data.error());
    if (auto r = add_usd_mesh_asset(cx.assets, asset, std::move(*data),
                                    bsd::MeshCollisionCookPolicy::Default);
        !r)
      return std::unexpected(r.error());
    out.push_back(mesh_geom(s, path, asset, material, displayed, false));
  }
  return out;
}

// The shortest rotation taking +Z onto the axis, [i, j, k, w].
std::array<float, 4> axis_rotation(bus::UsdGeomAxis a) {
  if (a == bus::UsdGeomAxis::X) return {0, kHalf, 0, kHalf};
  if (a == bus::UsdGeomAxis::Y) return {-kHalf, 0, 0, kHalf};
  return {0, 0, 0, 1};
}

bsd::Geometry convert_primitive(const Shared& s, bool colliding) {
  const bus::UsdGeomShape& sh = s.g.shape;
  const auto& sc = s.pose.scale;
  const float ax = std::fabs(sc[0]), ay = std::fabs(sc[1]), az = std::fabs(sc[2]);
  bsd::Geometry out = base_geom(s, s.g.prim_path, s.g.visible, colliding);
  out.visual.material = lookup_material(s.cx, s.g.material_binding.material);
  std::array<float, 4> axis{0, 0, 0, 1};
  const auto X = bus::UsdGeomAxis::X, Y = bus::UsdGeomAxis::Y;
  switch (sh.tag) {
    case Tag::Cube: {
      const float h = static_cast<float>(sh.size) / 2;
      out.shape = bsd::ShapeType::Box;
      out.size = {h * ax, h * ay, h * az};
      break;
    }
    case Tag::Sphere:
      out.shape = bsd::ShapeType::Sphere;
      out.size = {static_cast<float>(sh.radius) * (ax + ay + az) / 3, 0, 0};
      break;
    case Tag::Capsule:
    case Tag::Cylinder: {
      out.shape = sh.tag == Tag::Capsule ? bsd::ShapeType::Capsule : bsd::ShapeType::Cylinder;
      const float r = static_cast<float>(sh.radius), h = static_cast<float>(sh.height) / 2;
      if (sh.axis == X) {
        out.size = {r * (ay + az) / 2, h * ax, 0};
      } else if (sh.axis == Y) {
        out.size = {r * (ax + az) / 2, h * ay, 0};
      } else {
        out.size = {r * (ax + ay) / 2, h * az, 0};
      }
      axis = axis_rotation(sh.axis);
      break;
    }
    case Tag::Plane: {
      out.shape = bsd::ShapeType::Plane;
      const float w = static_cast<float>(sh.width) / 2, l = static_cast<float>(sh.length) / 2;
      if (sh.axis == X) {
        out.size = {w * az, l * ay, 0};
      } else if (sh.axis == Y) {
        out.size = {w * ax, l * az, 0};
      } else {
        out.size = {w * ax, l * ay, 0};
      }
      axis = axis_rotation(sh.axis);
      break;
    }
    case Tag::Mesh:
      break;
  }
  out.orientation.c = quat_mul(s.pose.rotation, axis);
  return out;
}

}  // namespace

bsd::PhysicsMaterial build_usd_physics_material(const UsdConversionContext& cx,
                                                const bus::UsdGeometry& g, bool colliding) {
  bsd::PhysicsMaterial out;  // Impedance (2500, 100; 0.9, 0.95, 0.001, 0.5, 2), density 1000
  if (!colliding) {
    out.density = 0;
    return out;
  }
  if (!g.material_binding.physics_material) return out;
  auto it = cx.physics_materials.find(*g.material_binding.physics_material);
  if (it == cx.physics_materials.end()) return out;
  const bus::UsdPhysicsMaterial& m = it->second;
  if (m.static_friction || m.dynamic_friction) {
    const float mu =
        static_cast<float>(m.static_friction ? *m.static_friction : *m.dynamic_friction);
    out.friction = {mu, 0.005f * mu, 0.0001f * mu};
  }
  if (m.density) out.density = static_cast<float>(*m.density);
  if (m.compliant_contact_stiffness && static_cast<float>(*m.compliant_contact_stiffness) > 0) {
    const bsd::StiffnessDamping sd{static_cast<float>(*m.compliant_contact_stiffness),
                                   static_cast<float>(m.compliant_contact_damping.value_or(0))};
    if (m.compliant_contact_acceleration_spring.value_or(false)) {
      out.contact_model.value = bsd::ConstraintForceModel::AccelerationSpring{sd};
    } else {
      out.contact_model.value = bsd::ConstraintForceModel::ForceSpring{sd};
    }
    return out;
  }
  if (m.restitution) {
    out.contact_model.value =
        bsd::ConstraintForceModel::Hard{static_cast<float>(*m.restitution), 0.0f};
  }
  return out;
}

Result<void> convert_usd_geometry(const bus::UsdSceneStage& s, std::vector<bus::UsdGeometry> geoms,
                                  UsdConversionContext& cx, UsdDiag& diag) {
  sort_by_path(geoms, [](const bus::UsdGeometry& g) -> const std::string& { return g.prim_path; });
  for (const bus::UsdGeometry& g : geoms) {
    const std::string& path = g.prim_path;
    const auto owner = nearest_listed_usd_ancestor(path, cx.rigid_body_paths);
    if (g.collider) {
      if (owner && *owner != path && mass_authored(g.collider->mass))
        diag.note(path, UsdNote::ColliderMass);
      if (g.collider->filtered_pairs) diag.note(path, UsdNote::ColliderFilteredPairs);
    }
    const auto settings = find_usd_collision_settings(g, owner, cx);
    const bool colliding = settings && settings->collision_enabled.value_or(false);
    const float margin = colliding && settings->contact_offset
                             ? static_cast<float>(*settings->contact_offset)
                             : 0.0f;
    const std::optional<Approx> approx = settings ? settings->approximation : std::nullopt;
    if (g.shape.tag == Tag::Mesh && colliding &&
        (approx == Approx::MeshSimplification || approx == Approx::Sdf)) {
      return std::unexpected(fmt::format("unsupported mesh collision approximation {} on {}",
                                         approx_token(*approx), path));
    }
    std::vector<bsd::Geometry> made;
    if (g.shape.tag == Tag::Mesh) {
      const auto& m = g.shape.mesh;
      if (!m.points || !m.face_vertex_counts || !m.face_vertex_indices) continue;
    }
    auto pose = usd_prim_relative_pose(s, path, owner);
    if (!pose) return std::unexpected(pose.error());
    const Shared shared{g, cx, *pose, margin};
    if (g.shape.tag == Tag::Mesh) {
      auto r = convert_mesh(shared, colliding, approx, cx);
      if (!r) return std::unexpected(r.error());
      made = std::move(*r);
    } else {
      made.push_back(convert_primitive(shared, colliding));
    }
    auto& into = owner ? cx.body_geoms[*owner] : cx.world_geoms;
    for (auto& geom : made) into.push_back(std::move(geom));
  }
  return {};
}

}  // namespace usd2kvx
