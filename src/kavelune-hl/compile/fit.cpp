#include "kavelune-hl/compile/fit.h"

#include <algorithm>
#include <cmath>

#include "kavelune-hl/model/geom_box.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl {

namespace bsd = brevant_scene_descriptor;

namespace {

bool fitted_shape(bsd::ShapeType s) {
  return s == bsd::ShapeType::Sphere || s == bsd::ShapeType::Capsule ||
         s == bsd::ShapeType::Cylinder || s == bsd::ShapeType::Box ||
         s == bsd::ShapeType::Ellipsoid;
}

// IEEE maxNum: a NaN operand loses to a number.
float max_num(float a, float b) {
  return std::fmax(a, b);
}

std::expected<void, CompileError> fit(bsd::Geometry& g, const MeshModelSet& meshes) {
  const auto it = meshes.sources.find(*g.mesh);
  if (it == meshes.sources.end()) {
    return std::unexpected(CompileError::of(CompileError::Kind::MeshNotFound, *g.mesh));
  }
  const MeshSourceRecord& src = it->second;
  std::optional<bsd::Vec3f> scale;
  if (g.mesh_scale && src.scale) {
    scale = bsd::Vec3f{{(*g.mesh_scale)[0] * (*src.scale)[0], (*g.mesh_scale)[1] * (*src.scale)[1],
                        (*g.mesh_scale)[2] * (*src.scale)[2]}};
  } else {
    scale = g.mesh_scale ? g.mesh_scale : src.scale;
  }
  if (src.canonical_ids.empty()) {
    return std::unexpected(CompileError::of(CompileError::Kind::MeshHasNoVertices, "unknown mesh"));
  }
  g.mesh.reset();
  g.mesh_scale.reset();

  const auto& a = meshes.canonical(src.canonical_ids[0]).aabb;
  const Box3 first = aabb_transformed(
      Box3{{a.min[0], a.min[1], a.min[2]}, {a.max[0], a.max[1], a.max[2]}}, {}, {}, scale);
  const Box3 b = union_mesh_bounds(std::span(src.canonical_ids).subspan(1), first,
                                   meshes.canonical_meshes, {}, {}, scale);
  float h[3], c[3];
  for (int k = 0; k < 3; ++k) {
    h[k] = float((b.max[k] - b.min[k]) * 0.5f);
    c[k] = float((b.min[k] + b.max[k]) * 0.5f);
  }
  switch (g.shape) {
    case bsd::ShapeType::Sphere:
      g.size = {max_num(max_num(h[0], h[1]), h[2]), 0, 0};
      break;
    case bsd::ShapeType::Capsule: {
      const float r = max_num(h[0], h[1]);
      const float d = h[2] - r;
      g.size = {r, std::isnan(d) ? 0.0f : std::max(d, 0.0f), 0};
      break;
    }
    case bsd::ShapeType::Cylinder:
      g.size = {max_num(h[0], h[1]), h[2], 0};
      break;
    default:  // Box, Ellipsoid
      g.size = {h[0], h[1], h[2]};
      break;
  }
  // The mesh sits at geom ∘ source ∘ translate(c): position
  // p_g + R_g (t_s + R_s c), orientation q_g q_s.
  const Quat qg = to_quat(g.orientation);
  const Quat qs = src.rotation ? to_quat(*src.rotation) : Quat::Identity();
  const Vec3 ts = src.position ? Vec3((*src.position)[0], (*src.position)[1], (*src.position)[2])
                               : Vec3::Zero();
  const Vec3 pg(g.position[0], g.position[1], g.position[2]);
  const Vec3 p = pg + qg * (ts + qs * Vec3(c[0], c[1], c[2]));
  const Quat q = qg * qs;
  g.position = bsd::Vec3f{{float(p.x()), float(p.y()), float(p.z())}};
  if (src.rotation) g.orientation = to_quatf(q);
  return {};
}

std::expected<void, CompileError> fit_link(bsd::Link& link, const MeshModelSet& meshes) {
  for (bsd::Geometry& g : link.geoms) {
    if (!fitted_shape(g.shape) || !g.mesh) continue;
    if (auto r = fit(g, meshes); !r) return r;
  }
  for (bsd::Link& child : link.children) {
    if (auto r = fit_link(child, meshes); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<void, CompileError> compute_primitive_shape(bsd::World& world,
                                                          const MeshModelSet& meshes) {
  for (bsd::Body& body : world.hierarchy.bodies) {
    if (auto r = fit_link(body.link, meshes); !r) return r;
  }
  for (bsd::Geometry& g : world.hierarchy.geoms) {
    if (!fitted_shape(g.shape) || !g.mesh) continue;
    if (auto r = fit(g, meshes); !r) return r;
  }
  return {};
}

}  // namespace kavelune_hl
