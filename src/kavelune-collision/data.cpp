#include "kavelune-collision/data.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/jacobian.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_collision {

using kavel_utils::check_index;
using kavel_utils::fatal;
namespace km = kavelune_core::model;

ContactRowKey ContactRowKey::of(const Contact& c, std::uint64_t row) {
  const OrderedPair p = OrderedPair::make(c.collider_a, c.collider_b);
  return {p.first, p.second, c.feature_id, static_cast<std::uint32_t>(row)};
}

void ColliderContactIndex::push(Index collider, Index contact) {
  const Index e = nodes.size();
  nodes.push_back({contact, kNone});
  auto [ends, inserted] = heads.try_emplace(collider, Ends{e, e});
  if (!inserted) {
    nodes[ends->tail].next = e;
    ends->tail = e;
  }
}

void ContactData::clear_detection() {
  contacts.clear();
  entries.clear();
  entry_of_contact.clear();
  pair_map.clear();
  num_friction_rows = num_torsional_rows = num_rolling_rows = 0;
}

void ContactPipelineData::clear() {
  normal_rows.clear();
  friction_dirs.clear();
  torsional_rows.clear();
  rolling_dirs.clear();
  collider_contacts.clear();
  constraint_rows.clear();
  surface_velocities.clear();
  contact_forces.clear();
  contact_torques.clear();
}

Vec3 row_direction(const ContactEntry& e, std::uint64_t k, std::span<const Contact> contacts,
                   const ContactPipelineData& p) {
  if (k == 0) {
    check_index(e.contact, contacts.size(), "contact");
    return contacts[e.contact].normal;
  }
  std::uint64_t i = k - 1;
  if (e.has_friction) {
    if (i < e.friction_count) {
      check_index(e.friction_start + i, p.friction_dirs.size(), "friction direction");
      return p.friction_dirs[e.friction_start + i].direction;
    }
    i -= e.friction_count;
  }
  if (e.has_torsional) {
    if (i == 0) {
      check_index(e.torsional_index, p.torsional_rows.size(), "torsional row");
      return p.torsional_rows[e.torsional_index].axis;
    }
    i -= 1;
  }
  if (e.has_rolling && i < e.rolling_count) {
    check_index(e.rolling_start + i, p.rolling_dirs.size(), "rolling direction");
    return p.rolling_dirs[e.rolling_start + i].direction;
  }
  fatal("local_constraint_index {} out of range for active contact {}", k, e.contact);
}

ForceDesc mix_force(const ForceDesc& a, const ForceDesc& b, Real w) {
  if (a.force_type != b.force_type) return a.force_type < b.force_type ? a : b;
  ForceDesc out = a;
  const std::size_t n = a.force_type == ForceType::ImpedanceSpring ? 7 : 2;
  for (std::size_t i = 0; i < n; ++i) out.coeff[i] = a.coeff[i] + w * (b.coeff[i] - a.coeff[i]);
  return out;
}

namespace {

// The larger of two values; a NaN yields the other one.
Real nan_max(Real a, Real b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

struct Material {
  ForceDesc force;
  std::array<Real, 3> friction{};
  std::uint32_t condim = 0;
};

Material pair_material(const km::Collider& a, const km::Collider& b,
                       const km::PhysMaterials& materials) {
  check_index(a.material, materials.items.size(), "material");
  check_index(b.material, materials.items.size(), "material");
  const km::PhysMaterial& ma = materials.items[a.material];
  const km::PhysMaterial& mb = materials.items[b.material];
  if (a.priority != b.priority) {
    const km::PhysMaterial& m = a.priority > b.priority ? ma : mb;
    return {m.force, m.friction, m.dimensionality};
  }
  Material out;
  for (int i = 0; i < 3; ++i) out.friction[i] = std::max(ma.friction[i], mb.friction[i]);
  out.condim = std::max(ma.dimensionality, mb.dimensionality);
  // Two zero mixing weights would divide 0 by 0: they count as equal.
  const Real sum = ma.force_mixing + mb.force_mixing;
  const Real w = std::fabs(sum) > Real(1e-12) ? mb.force_mixing / sum : Real(0.5);
  out.force = mix_force(ma.force, mb.force, w);
  return out;
}

void apply_force_override(ForceDesc& f, const km::ForceOverride& o) {
  using K = km::ForceOverride::Kind;
  switch (o.kind) {
    case K::Hard:
    case K::ForceSpring:
    case K::AccelerationSpring:
      f.force_type = o.kind == K::Hard          ? ForceType::Hard
                     : o.kind == K::ForceSpring ? ForceType::ForceSpring
                                                : ForceType::AccelerationSpring;
      f.coeff[0] = o.params[0];
      f.coeff[1] = o.params[1];
      break;
    case K::Impedance:
      if (o.spring && o.impedance) {
        f.force_type = ForceType::ImpedanceSpring;
        f.coeff[0] = (*o.spring)[0];
        f.coeff[1] = (*o.spring)[1];
        for (int i = 0; i < 5; ++i) f.coeff[2 + i] = (*o.impedance)[i];
      } else if (o.spring) {
        f.coeff[0] = (*o.spring)[0];
        f.coeff[1] = (*o.spring)[1];
        if (f.force_type != ForceType::ImpedanceSpring)
          f.force_type = ForceType::AccelerationSpring;
      } else if (o.impedance && f.force_type == ForceType::ImpedanceSpring) {
        for (int i = 0; i < 5; ++i) f.coeff[2 + i] = (*o.impedance)[i];
      }
      break;
  }
}

Vec3 point_velocity(const PipelineInputs& in, Index link, const Vec3& p) {
  if (link == 0) return Vec3::Zero();
  check_index(link, in.links.velocities.size(), "link velocity");
  check_index(link, in.transforms.items.size(), "link transform");
  const auto& t = in.transforms.items[link];
  const kavelune_core::Vec6& v = in.links.velocities[link];
  const Vec3 w = t.E.transpose() * v.head<3>();
  const Vec3 lin = t.E.transpose() * v.tail<3>();
  return lin + w.cross(p - t.r);
}

[[noreturn]] void cone_not_implemented() {
  fatal("not yet implemented: Cone Friction model not complete yet!");
}

}  // namespace

void build_pipeline_data(ContactData& data, ContactPipelineData& p, const PipelineInputs& in) {
  p.clear();
  data.entries.clear();
  data.entry_of_contact.assign(data.contacts.size(), kNone);
  auto dirs = in.pool.checkout<std::vector<Vec3>>();
  const auto& colliders = in.scene.colliders;

  for (Index ci = 0; ci < data.contacts.size(); ++ci) {
    Contact& c = data.contacts[ci];
    check_index(c.collider_a, colliders.size(), "collider");
    check_index(c.collider_b, colliders.size(), "collider");
    const km::Collider& ca = colliders[c.collider_a];
    const km::Collider& cb = colliders[c.collider_b];

    const Real gap = nan_max(ca.gap, cb.gap);
    if (gap != 0) {
      if (c.depth > -gap) continue;
      c.depth += gap;
      c.point += (gap / 2) * c.normal;
    }

    Material m = pair_material(ca, cb, in.materials);
    if (in.options.override_friction) m.friction = *in.options.override_friction;
    if (in.options.override_contact_force) {
      apply_force_override(m.force, *in.options.override_contact_force);
    }

    const Vec3 dv = point_velocity(in, c.link_b, c.point) - point_velocity(in, c.link_a, c.point);
    const Real vn = c.normal.dot(dv);
    if (m.force.force_type == ForceType::Hard && !(vn <= 0)) continue;

    ContactEntry e;
    e.contact = ci;
    e.normal_row = p.normal_rows.size();
    p.normal_rows.push_back({m.force, vn});

    const bool pyramid = in.friction.kind == FrictionModel::Kind::Pyramid;
    if (m.friction[0] > 0 && m.condim >= 3 && in.friction.kind != FrictionModel::Kind::None) {
      if (!pyramid) cone_not_implemented();
      kavelune_core::friction_cone_directions(c.normal, in.friction.directions, *dirs);
      e.has_friction = 1;
      e.friction_start = p.friction_dirs.size();
      e.friction_count = dirs->size();
      for (const Vec3& d : *dirs) p.friction_dirs.push_back({d, m.friction[0], d.dot(dv)});
    }
    if (m.friction[1] > 0 && m.condim > 3) {
      e.has_torsional = 1;
      e.torsional_index = p.torsional_rows.size();
      p.torsional_rows.push_back({c.normal, m.friction[1]});
    }
    if (m.friction[2] > 0 && m.condim == 6 && in.friction.kind != FrictionModel::Kind::None) {
      if (!pyramid) cone_not_implemented();
      kavelune_core::friction_cone_directions(c.normal, in.friction.directions, *dirs);
      e.has_rolling = 1;
      e.rolling_start = p.rolling_dirs.size();
      e.rolling_count = dirs->size();
      for (const Vec3& d : *dirs) p.rolling_dirs.push_back({d, m.friction[2]});
    }
    data.entry_of_contact[ci] = data.entries.size();
    data.entries.push_back(e);
  }
  data.num_friction_rows = p.friction_dirs.size();
  data.num_torsional_rows = p.torsional_rows.size();
  data.num_rolling_rows = p.rolling_dirs.size();
}

}  // namespace kavelune_collision
