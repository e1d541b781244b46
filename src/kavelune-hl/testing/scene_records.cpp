#include "kavelune-hl/testing/scene_records.h"

#include <fmt/format.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/compile/linktree/link_tree.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl::testing {

namespace {
bsd::Geometry geom(bsd::ShapeType shape, std::array<float, 3> size, bsd::Vec3f at, float density) {
  bsd::Geometry g;
  g.shape = shape;
  g.size = size;
  g.position = at;
  g.physics_material.density = density;
  return g;
}
bsd::Joint joint(bsd::JointType type, bsd::Vec3f axis, bsd::Vec3f pos,
                 std::optional<std::string> name) {
  bsd::Joint j;
  j.type_ = type;
  j.axis = axis;
  j.pos = pos;
  j.name = std::move(name);
  return j;
}
}  // namespace

bsd::Geometry sphere_geom(float r, bsd::Vec3f at, float density) {
  return geom(bsd::ShapeType::Sphere, {r, 0, 0}, at, density);
}
bsd::Geometry box_geom(bsd::Vec3f half, bsd::Vec3f at, float density) {
  return geom(bsd::ShapeType::Box, {half[0], half[1], half[2]}, at, density);
}
bsd::Geometry capsule_geom(float r, float half_height, bsd::Vec3f at, float density) {
  return geom(bsd::ShapeType::Capsule, {r, half_height, 0}, at, density);
}
bsd::Geometry plane_geom() {
  bsd::Geometry g = geom(bsd::ShapeType::InfinitePlane, {}, {}, 1000);
  g.collision_mask = bsd::CollisionMask::collide_with_all();
  return g;
}

bsd::Joint hinge(bsd::Vec3f axis, bsd::Vec3f pos, std::optional<std::string> name) {
  return joint(bsd::JointType::Revolute, axis, pos, std::move(name));
}
bsd::Joint slide(bsd::Vec3f axis, bsd::Vec3f pos, std::optional<std::string> name) {
  return joint(bsd::JointType::Slide, axis, pos, std::move(name));
}
bsd::Joint ball(bsd::Vec3f pos, std::optional<std::string> name) {
  return joint(bsd::JointType::Ball, {}, pos, std::move(name));
}

bsd::Link make_link(std::optional<std::string> name, bsd::Vec3f translation,
                    std::vector<bsd::Joint> joints, std::vector<bsd::Geometry> geoms,
                    std::vector<bsd::Link> children) {
  bsd::Link l;
  l.name = std::move(name);
  l.local_translation = translation;
  l.joints = std::move(joints);
  l.geoms = std::move(geoms);
  l.children = std::move(children);
  return l;
}

std::expected<kavelune_core::AnySet, CompileError> compile_link_tree(const bsd::World& world,
                                                                     CompileExtras extras,
                                                                     const CompileStep& more) {
  kavelune_core::AnySet model = kavelune_core::model::build_core_model_set();
  model.insert(extras.options);
  model.insert(std::move(extras.hfields));
  model.insert(std::move(extras.meshes));
  Pipelines pipelines = build_pipelines();
  CompileContext ctx{std::move(extras.hulls),
                     std::move(extras.sdf_octrees),
                     std::move(extras.artifacts),
                     std::move(extras.geom_artifacts),
                     model,
                     pipelines,
                     world};
  if (auto r = CompileLinkTree{}.build(ctx); !r) return std::unexpected(std::move(r.error()));
  if (more) {
    if (auto r = more(ctx); !r) return std::unexpected(std::move(r.error()));
  }
  pipelines.recompile();
  model.insert(std::move(pipelines));
  return model;
}

bsd::World seven_dof_arm() {
  const bsd::Vec3f axes[] = {v3(0, 0, 1), v3(0, 1, 0), v3(1, 0, 0), v3(0, 1, 0),
                             v3(0, 0, 1), v3(0, 1, 0), v3(1, 0, 0)};
  bsd::Link tip;
  for (int i = 6; i >= 0; --i) {
    const std::string name = fmt::format("l{}", i);
    std::vector<bsd::Link> children;
    if (i < 6) children.push_back(std::move(tip));
    tip =
        make_link(name, i == 0 ? v3(0, 0, 0) : v3(0.1f, 0, 0.3f), {hinge(axes[i], {}, name + "_j")},
                  {capsule_geom(0.04f, 0.1f, v3(0, 0, 0.15f))}, std::move(children));
  }
  bsd::World w;
  bsd::Body b;
  b.link = std::move(tip);
  w.hierarchy.bodies.push_back(std::move(b));
  return w;
}

}  // namespace kavelune_hl::testing
