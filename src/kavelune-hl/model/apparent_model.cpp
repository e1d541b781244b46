#include "kavelune-hl/model/apparent_model.h"

#include <cmath>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-core/data/kinematics.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;

namespace {

Quat to_quat(const bsd::Quatf& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}

std::string number_list(std::span<const Real> v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += kavel_utils::debug_number(v[i]);
  }
  return out + "]";
}

bool unit_quaternion(std::span<const Real> q) {
  const Real n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return std::fabs(n - 1) < Real(1e-6);
}

}  // namespace

Index ApparentModel::add_geom(const bsd::Geometry& geom, std::optional<Index> link) {
  const Index index = geoms.size();
  if (geom.name) {
    if (!geom_names.emplace(*geom.name, index).second) {
      fail_compile(fmt::format("Duplicate geom name '{}' ", *geom.name));
    }
  }
  geoms.push_back(ApparentGeom{link, geom});
  return index;
}

std::expected<ApparentModel::SubtreeResult, CompileError> ApparentModel::add_link_subtree(
    const bsd::Link& link, std::optional<Index> parent, Index body, bool fixed_to_world,
    std::uint64_t axis, const MeshModelSet& meshes, std::vector<LinkInertia>& inertias) {
  const Index first_joint = joints.size();
  const Index index = links.size();
  for (const bsd::Joint& j : link.joints) {
    if (j.name && !joint_names.emplace(*j.name, joints.size()).second) {
      fail_compile(fmt::format("Duplicate joint name '{}'", *j.name));
    }
    joints.push_back(ApparentJoint{j, index, kNone});
  }
  const bool has_joints = !link.joints.empty();
  LinkInertia inertia;
  if (has_joints || !fixed_to_world) {
    auto r = compute_link_inertia(link.inertial, link.geoms, axis, meshes);
    if (!r) {
      const InertialError& e = r.error();
      if (e.kind == InertialError::Kind::GeometryError) {
        return std::unexpected(
            CompileError::invalid_inertia(e.inner ? e.inner->to_string() : std::string(), index,
                                          link.name, e.geom_index, e.geom_name));
      }
      return std::unexpected(CompileError::invalid_inertia(e.to_string(), index, link.name,
                                                           std::nullopt, std::nullopt));
    }
    inertia = *r;
  }
  std::vector<Index> geom_indices;
  for (const bsd::Geometry& g : link.geoms) geom_indices.push_back(add_geom(g, index));

  ApparentLink l;
  l.parent = parent;
  l.has_joints = has_joints;
  l.first_joint = first_joint;
  l.joint_count = link.joints.size();
  l.geoms = std::move(geom_indices);
  l.name = link.name;
  l.local_rotation = to_quat(link.local_rotation);
  l.body = body;
  l.local_translation =
      Vec3(link.local_translation[0], link.local_translation[1], link.local_translation[2]);
  l.gravcomp = link.gravcomp;
  l.disable_self_collision = link.disable_self_collision;
  links.push_back(std::move(l));
  if (link.name && !link_names.emplace(*link.name, index).second) {
    fail_compile(fmt::format("Duplicate link id '{}'", *link.name));
  }
  if (parent) links[*parent].children.push_back(index);
  inertias.push_back(inertia);

  const bool children_fixed = fixed_to_world && !has_joints;
  for (const bsd::Link& child : link.children) {
    auto r = add_link_subtree(child, index, body, children_fixed, axis, meshes, inertias);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return SubtreeResult{index, links.size() - index};
}

void ApparentModel::set_low_geometry_maps(std::vector<LowGeometryMap> maps, Index collider_count) {
  low_geometry_maps = std::move(maps);
  collider_geoms.assign(collider_count, kNone);
  for (Index g = 0; g < low_geometry_maps.size(); ++g) {
    const LowGeometryMap& m = low_geometry_maps[g];
    for (Index c = m.first_collider; c < m.first_collider + m.collider_count; ++c) {
      kavel_utils::check_index(c, collider_geoms.size(), "collider of a geom");
      collider_geoms[c] = g;
    }
  }
}

std::expected<GeomView, std::string> ApparentModel::geom_by_name(std::string_view name) const {
  auto it = geom_names.find(std::string(name));
  if (it == geom_names.end()) return std::unexpected(fmt::format("missing geom :{}", name));
  const Index g = it->second;
  GeomView v{this, &geoms[g], g, 0, 0};
  if (g < low_geometry_maps.size()) {
    v.first_collider = low_geometry_maps[g].first_collider;
    v.collider_count = low_geometry_maps[g].collider_count;
  }
  return v;
}

std::optional<Index> ApparentModel::find_link(std::string_view name) const {
  auto it = link_names.find(std::string(name));
  if (it == link_names.end()) return std::nullopt;
  return it->second;
}

ModelView ModelView::of(const kavelune_core::AnySet& set) {
  return ModelView{set.get<km::LowPhyScene>(), set.get<ApparentModel>()};
}

std::expected<void, std::string> set_body_dof_pos(const kavelune_core::AnySet& model_set,
                                                  Index body, kavelune_core::AnySet& world,
                                                  std::span<const Real> values,
                                                  bool include_floatingbase) {
  const ModelView mv = ModelView::of(model_set);
  kavel_utils::check_index(body, mv.model.bodies.size(), "body");
  const ApparentBody& b = mv.model.bodies[body];
  const bool with_base = include_floatingbase && b.kind.tag == BodyKind::Tag::Floating;

  auto low_joint = [&](Index apparent_joint) -> const km::SceneJoint& {
    const Index lj = mv.model.joints.at(apparent_joint).low_joint;
    kavel_utils::check_index(lj, mv.scene.joints.size(), "low-level joint");
    return mv.scene.joints[lj];
  };
  Index start = 0, end = 0;
  if (with_base) {
    const Index lj = mv.model.floating_bases.at(b.kind.floating_base).low_joint;
    kavel_utils::check_index(lj, mv.scene.joints.size(), "floating base joint");
    start = mv.scene.joints[lj].dof_pos_index;
    end = start + 7;
  } else if (b.joint_count > 0) {
    start = low_joint(b.first_joint).dof_pos_index;
  }
  if (b.joint_count > 0) {
    const km::SceneJoint& last = low_joint(b.first_joint + b.joint_count - 1);
    end = last.dof_pos_index + last.pos_count();
  }
  const Index expected = end - start;
  if (values.size() != expected) {
    return std::unexpected(fmt::format("expected {} values, got {}", expected, values.size()));
  }
  Index offset = 0;
  if (with_base) {
    if (!unit_quaternion(values.subspan(3, 4))) {
      return std::unexpected("The floating base quaternion is invalid. " +
                             number_list(values.subspan(3, 4)));
    }
    offset = 7;
  }
  for (Index j = b.first_joint; j < b.first_joint + b.joint_count; ++j) {
    const bsd::Joint& sj = mv.model.joints[j].joint;
    const Index n = sj.type_ == bsd::JointType::Ball ? 4 : 1;
    if (offset + n > values.size()) kavel_utils::fatal("joint positions run past the values");
    if (n == 4 && !unit_quaternion(values.subspan(offset, 4))) {
      return std::unexpected(fmt::format("The quaternion of joint '{}' is invalid. {}",
                                         sj.name.value_or(""),
                                         number_list(values.subspan(offset, 4))));
    }
    offset += n;
  }
  auto& dofs = world.get_mut<kavelune_core::data::DofKinematics>();
  kavelune_core::data::write_f32_range(dofs.dof_pos, start, values);
  return {};
}

}  // namespace kavelune_hl
