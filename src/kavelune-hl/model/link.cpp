#include "kavelune-hl/model/link.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/algorithm/mass_properties.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/world_override.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavel_utils::check_index;

namespace {

Mat3 parallel_axis(const Vec3& c) {
  return c.squaredNorm() * Mat3::Identity() - c * c.transpose();
}

LinkInertia make(Real m, const Vec3& c, const Mat3& about_c) {
  return LinkInertia::from(m, c, about_c + m * parallel_axis(c));
}

}  // namespace

Link Link::of(const kavelune_core::AnySet& set, Index index) {
  const ModelView mv = ModelView::of(set);
  check_index(index, mv.model.links.size(), "link");
  check_index(index, mv.model.link_frames.size(), "link frame");
  return Link{&set, &mv.scene, &mv.model, index};
}

RigidTransform Link::pose_from_transforms(
    std::span<const kavelune_core::SpatialTransform> t) const {
  const LinkLower& l = lower();
  if (l.ty == LinkLower::Ty::Mocap) {
    const Index at = scene->links.size() + l.index;
    check_index(at, t.size(), "mocap transform");
    return link_to_world(t[at]);
  }
  const Index at = l.carrier();
  check_index(at, t.size(), "link transform");
  const RigidTransform T = link_to_world(t[at]);
  return l.local ? T * RigidTransform{l.local->R, l.local->t} : T;
}

std::array<Real, 6> Link::world_velocity(const kavelune_core::AnySet& world) const {
  const LinkLower& l = lower();
  if (l.ty == LinkLower::Ty::Mocap) return {0, 0, 0, 0, 0, 0};
  const auto& kin = world.get_data<kd::LinkKinematics>();
  const auto& transforms = world.get_data<kd::GlobalTransforms>();
  const Index at = l.carrier();
  check_index(at, kin.velocities.size(), "link velocity");
  check_index(at, transforms.items.size(), "link transform");
  const Mat3 R = link_to_world(transforms.items[at]).R;
  const Vec3 w = R * kin.velocities[at].head<3>();
  Vec3 v = R * kin.velocities[at].tail<3>();
  if (l.local) v += w.cross(R * l.local->t);
  return {w[0], w[1], w[2], v[0], v[1], v[2]};
}

void Link::set_pose_unchecked(kavelune_core::AnySet& world, const Quat& q,
                              const Vec3& translation) const {
  const LinkLower& l = lower();
  if (l.ty != LinkLower::Ty::Mocap)
    kavel_utils::fatal("set_pose_unchecked is only for mocap object");
  auto& transforms = world.get_mut<kd::GlobalTransforms>();
  const Index at = scene->links.size() + l.index;
  check_index(at, transforms.items.size(), "mocap transform");
  transforms.items[at] = to_spatial(q.toRotationMatrix(), translation);
}

bool Link::update_inertia_override(std::optional<Real> mass, std::optional<Vec3> com,
                                   std::optional<Mat3> tensor, kavelune_core::AnySet& world) const {
  if (!mass && !com && !tensor) return true;
  const LinkLower& l = lower();
  if (l.ty != LinkLower::Ty::Link || l.index == 0) return false;
  if (mass && !(std::isfinite(*mass) && *mass > 0)) return false;
  if (com && !com->allFinite()) return false;

  auto& apparent = km::override_for_write<ApparentLinkInertias>(*model_set, world);
  auto& low = km::override_for_write<km::LinkInertias>(*model_set, world);
  check_index(index, apparent.items.size(), "apparent link inertia");
  const Index carrier = l.carrier();
  check_index(carrier, low.items.size(), "link inertia");

  const LinkInertia E = apparent.items[index];
  const Real m = E.mass;
  const Vec3 c = link_center_of_mass(E);
  const Real m2 = mass.value_or(m);
  const Vec3 c2 = com.value_or(c);
  const Mat3 J = tensor ? *tensor : Mat3(E.rotational() - m * parallel_axis(c));
  const LinkInertia E2 = make(m2, c2, J);

  LinkInertia E_low = E, E2_low = E2;
  if (l.local) {
    E_low = transform_link_inertia(E, l.local->R, l.local->t);
    E2_low = transform_link_inertia(E2, l.local->R, l.local->t);
  }
  apparent.items[index] = E2;
  low.items[carrier] = add_link_inertia(low.items[carrier], sub_link_inertia(E2_low, E_low));
  return true;
}

bool Link::set_mass_override(Real mass, kavelune_core::AnySet& world) const {
  return update_inertia_override(mass, std::nullopt, std::nullopt, world);
}

bool Link::set_center_of_mass_override(const Vec3& com, kavelune_core::AnySet& world) const {
  return update_inertia_override(std::nullopt, com, std::nullopt, world);
}

bool Link::set_inertia_override(const std::array<Real, 6>& t, kavelune_core::AnySet& world) const {
  for (Real v : t) {
    if (!std::isfinite(v)) return false;
  }
  Mat3 I;
  I << t[0], t[3], t[4], t[3], t[1], t[5], t[4], t[5], t[2];
  const Vec3 l = kavelune_core::algorithm::principal_inertia_axes(I).moments;
  if (!l.allFinite() || !(l.minCoeff() > 0)) return false;
  Real largest = 0;
  for (Real v : t) largest = std::max(largest, std::fabs(v));
  const Real tol = std::ldexp(Real(1), -16) * largest;
  if (!(l[2] <= l[0] + l[1] + tol && l[1] <= l[0] + l[2] + tol && l[0] <= l[1] + l[2] + tol)) {
    return false;
  }
  return update_inertia_override(std::nullopt, std::nullopt, I, world);
}

bool Link::set_principal_inertia_override(const Vec3& d, const Quat& q,
                                          kavelune_core::AnySet& world) const {
  if (!d.allFinite() || !(d.minCoeff() > 0)) return false;
  const Real tol = std::ldexp(Real(1), -16) * d.maxCoeff();
  if (d[2] > d[0] + d[1] + tol || d[1] > d[0] + d[2] + tol || d[0] > d[1] + d[2] + tol) {
    return false;
  }
  const Mat3 R = q.toRotationMatrix();
  const Mat3 I = R * Mat3(d.asDiagonal()) * R.transpose();
  return set_inertia_override({I(0, 0), I(1, 1), I(2, 2), I(0, 1), I(0, 2), I(1, 2)}, world);
}

std::optional<Link> LinkChildren::next() {
  const auto& children = parent.record().children;
  if (cursor >= children.size()) return std::nullopt;
  const Index child = children[cursor++];
  check_index(child, parent.model->links.size(), "child link");
  check_index(child, parent.model->link_frames.size(), "child link frame");
  Link out = parent;
  out.index = child;
  return out;
}

std::pair<Vec3, Quat> principal_axes(const std::array<Real, 6>& t) {
  Mat3 I;
  I << t[0], t[1], t[2], t[1], t[3], t[4], t[2], t[4], t[5];
  const auto ax = kavelune_core::algorithm::principal_inertia_axes(I);
  return {ax.moments, ax.rotation};
}

}  // namespace kavelune_hl
