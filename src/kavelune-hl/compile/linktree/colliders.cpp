#include "kavelune-hl/compile/linktree/colliders.h"

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-hl/model/shapes.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;
namespace kmc = kavelune_mesh_cooking;

km::ForceDesc lower_force_model(const bsd::ConstraintForceModel& m) {
  using F = bsd::ConstraintForceModel;
  km::ForceDesc d;
  if (const auto* h = std::get_if<F::Hard>(&m.value)) {
    d.force_type = km::ForceType::Hard;
    d.coeff = {h->bounciness, h->erp, 0, 0, 0, 0, 0};
  } else if (const auto* f = std::get_if<F::ForceSpring>(&m.value)) {
    d.force_type = km::ForceType::ForceSpring;
    d.coeff = {f->value.k, f->value.d, 0, 0, 0, 0, 0};
  } else if (const auto* a = std::get_if<F::AccelerationSpring>(&m.value)) {
    d.force_type = km::ForceType::AccelerationSpring;
    d.coeff = {a->value.k, a->value.d, 0, 0, 0, 0, 0};
  } else if (const auto* i = std::get_if<F::Impedance>(&m.value)) {
    const auto& s = i->value.spring;
    const auto& p = i->value.impedance;
    d.force_type = km::ForceType::ImpedanceSpring;
    d.coeff = {s.k, s.d, p.d0, p.dmax, p.width, p.middle, p.power};
  }
  return d;
}

km::PhysMaterial lower_material(const bsd::PhysicsMaterial& m) {
  km::PhysMaterial out;
  out.force = lower_force_model(m.contact_model);
  out.friction = {m.friction[0], m.friction[1], m.friction[2]};
  out.dimensionality = m.condim;
  out.force_mixing = m.force_mix;
  return out;
}

GeomLowering::GeomLowering(km::SceneBuilder& builder, const LoweringInput& input,
                           std::size_t geom_count)
    : b_(builder), in_(input), maps_(geom_count) {}

void GeomLowering::lower(const MergeGeom& mg, km::OwnerKind owner_kind, Index owner) {
  const bsd::Geometry& g = mg.geom;
  const Index first = b_.scene().colliders.size();
  const Index material = b_.add_material(lower_material(g.physics_material));
  kavel_utils::check_index(mg.index, maps_.size(), "geom");
  auto add = [&](const km::Shape& shape, const Quat& q, const Vec3& p) {
    km::Collider c;
    c.owner_kind = owner_kind;
    c.owner = owner;
    c.shape = shape;
    c.material = material;
    c.mask = {g.collision_mask.collide_group, g.collision_mask.collide_with};
    c.rotation = {q.x(), q.y(), q.z(), q.w()};
    c.translation = {p.x(), p.y(), p.z()};
    c.priority = static_cast<std::int32_t>(g.priority);
    c.margin = g.margin;
    c.gap = g.gap;
    b_.add_collider(c);
  };
  const Quat q = to_quat(g.orientation);
  const Vec3 p = to_vec(g.position);
  const bool collides = g.collision_mask.collide_group != 0 || g.collision_mask.collide_with != 0;
  if (collides) {
    if (auto shape = primitive_collider_shape(g.shape, g.size)) {
      add(*shape, q, p);
    } else if (g.shape == ShapeType::HField) {
      if (!g.hfield) fail_compile("hfield path is not specified");
      const auto& items = in_.hfields.items;
      Index found = kNone;
      for (Index i = 0; i < items.size(); ++i) {
        if (items[i].name == *g.hfield) {
          found = i;
          break;
        }
      }
      if (found == kNone) fail_compile(" hfield not found in kvx assets: " + *g.hfield);
      add(km::Shape::asset(km::ShapeKind::HField, found), q, p);
    } else {  // Mesh and Sdf
      const bool sdf = g.shape == ShapeType::Sdf;
      if (!g.mesh) fail_compile("mesh path is not specified");
      auto asset = in_.meshes.find_by_name(*g.mesh);
      if (!asset) fail_compile("mesh not found in kvx assets: " + asset.error());
      const MeshSourceRecord& src = *asset->source;
      const Quat qs = src.rotation ? to_quat(*src.rotation) : Quat::Identity();
      const Vec3 ts = src.position ? to_vec(*src.position) : Vec3::Zero();
      const Quat cq = q * qs;
      const Vec3 cp = p + q * ts;
      const std::vector<std::uint64_t>* ids = nullptr;
      if (auto scale = kmc::normalize_mesh_scale(g.mesh_scale); scale && in_.cooked) {
        auto it = in_.cooked->geom_artifacts.find(kmc::GeomCookKey{*scale, *g.mesh, sdf});
        if (it != in_.cooked->geom_artifacts.end()) ids = &it->second;
      }
      if (ids == nullptr) {
        std::string text = sdf ? "missing cooked SDF octree ids for sdf geom "
                               : "missing cooked convex hull ids for mesh geom ";
        text += "Some(";
        kavel_utils::append_debug_str(text, *g.mesh);
        fail_compile(text + ")");
      }
      const auto& artifacts = in_.cooked->artifacts;
      for (std::uint64_t id : *ids) {
        kavel_utils::check_index(id, artifacts.size(), "mesh artifact");
        const kmc::MeshArtifact& a = artifacts[id];
        if (sdf && a.kind == kmc::MeshArtifact::Kind::SdfOctree) {
          kavel_utils::check_index(a.first, in_.cooked->sdf_octrees.size(), "SDF octree");
          add(km::Shape::asset(km::ShapeKind::Sdf, a.first), cq, cp);
        } else if (!sdf && a.is_hull()) {
          const auto [begin, end] = a.hull_range();
          if (end > in_.cooked->hulls.size() || begin > end) {
            kavel_utils::fatal("hull range {}..{} outside the cooked hulls ({})", begin, end,
                               in_.cooked->hulls.size());
          }
          for (std::uint64_t h = begin; h < end; ++h) {
            add(km::Shape::asset(km::ShapeKind::ConvexHull, h), cq, cp);
          }
        }
      }
    }
  }
  maps_[mg.index] = LowGeometryMap{first, b_.scene().colliders.size() - first, material};
}

std::vector<LowGeometryMap> GeomLowering::finish() const {
  std::vector<LowGeometryMap> out;
  out.reserve(maps_.size());
  for (const auto& m : maps_) {
    if (!m) kavel_utils::fatal("LowGeometryMap is not set");
    out.push_back(*m);
  }
  return out;
}

}  // namespace kavelune_hl
