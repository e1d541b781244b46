#include "kavelune-collision/detect.h"

#include <cmath>
#include <memory>

#include "collision/phys-collision/height_field_plugin.h"

#include "kavel-utils/fatal.h"
#include "kavel-utils/profiler/profiler.h"
#include "kavelune-broadphase/geom_sizes.h"
#include "kavelune-broadphase/workspace.h"
#include "kavelune-collision/low_shapes.h"
#include "kavelune-core/model/geom_sizes.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/model/world_override.h"

namespace kavelune_collision {

using kavel_utils::check_index;
using kavel_utils::fatal;
using kavelune_core::AnySet;
using kavelune_core::SpatialTransform;
namespace km = kavelune_core::model;
namespace pc = phys_collision;
using Quat = Eigen::Quaternion<Real>;

namespace {

// Narrow-phase settings written before every run: the scene's SDF options
// over the tester's defaults.
void write_settings(pc::CollisionBatches& b, const CollisionOptions& o) {
  pc::SdfCollisionParams& s = b.sdf_params();
  s = pc::SdfCollisionParams{};
  s.initial_points = o.sdf_initpoints;
  s.iterations = o.sdf_iterations;
}

// The rotation taking the narrow phase's +Y (the axis of round shapes and the
// plane normal) onto the scene's shape axis.
Quat axis_rotation(std::uint64_t shape_axis) {
  Vec3 u = Vec3::Zero();
  u[shape_axis < 3 ? shape_axis : 2] = 1;
  const Real s = u.z() * u.z() + u.x() * u.x();
  if (u.y() == 1 || s <= Real(1.4210855e-14)) return Quat::Identity();
  const Vec3 axis = Vec3(u.z(), 0, -u.x()).normalized();
  return Quat(Eigen::AngleAxis<Real>(std::acos(u.y()), axis));
}

struct ColliderPlace {
  Index link = 0;  // reported link (0 for mocap bodies)
  Index pose = 0;  // index into the pose list
  bool mocap = false;
};

ColliderPlace place_of(const km::Collider& c, const km::LowPhyScene& scene) {
  if (c.owner_kind == km::OwnerKind::Mocap) return {0, scene.links.size() + c.owner, true};
  return {c.owner, c.owner, false};
}

bool skip_pair(const ColliderPlace& a, const ColliderPlace& b, const km::LowPhyScene& scene) {
  if (a.mocap && b.mocap) return true;
  if ((a.mocap && !b.mocap && b.link == 0) || (b.mocap && !a.mocap && a.link == 0)) return true;
  if (a.mocap || b.mocap) return false;
  if (a.link == b.link) return true;
  if (a.link == 0 || b.link == 0) return false;
  check_index(b.link, scene.links.size(), "link");
  std::optional<Index> l = scene.links[b.link].parent;
  while (l && *l < scene.links.size() && scene.links[*l].is_virtual) l = scene.links[*l].parent;
  return l && *l == a.link;
}

// The collider's shape with a world's own geom sizes applied.
km::Shape sized_shape(const km::Collider& c, Index collider, const km::GeomSizes* sizes,
                      const kavelune_broadphase::ColliderGeomTable* table) {
  km::Shape s = c.shape;
  if (sizes == nullptr || table == nullptr) return s;
  check_index(collider, table->collider_geom.size(), "collider to geom");
  const std::uint64_t g = table->collider_geom[collider];
  // A collider made from no geom keeps its own sizes.
  if (g == kavelune_broadphase::kNoGeom) return s;
  check_index(g, sizes->sizes.size(), "geom size");
  const auto& z = sizes->sizes[g];
  switch (s.kind) {
    case km::ShapeKind::Sphere:
      s.sizes[0] = z[0];
      break;
    case km::ShapeKind::Cylinder:
    case km::ShapeKind::Capsule:
      s.sizes[0] = z[1];
      s.sizes[1] = z[0];
      break;
    case km::ShapeKind::Cuboid:
    case km::ShapeKind::Ellipsoid:
      s.sizes = {z[0], z[1], z[2]};
      break;
    default:
      break;
  }
  return s;
}

bool oriented_by_axis(km::ShapeKind k) {
  return k == km::ShapeKind::Cylinder || k == km::ShapeKind::Capsule ||
         k == km::ShapeKind::InfinitePlane || k == km::ShapeKind::HField;
}

float nan_max(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

struct FileInputs {
  const AnySet& model;
  std::span<const SpatialTransform> poses;
  const km::GeomSizes* sizes = nullptr;
  const kavelune_broadphase::ColliderGeomTable* collider_geom = nullptr;
};

const phys_geom::ShapeContainer* file_pairs(ContactDetector& d, const FileInputs& in,
                                            std::span<const OrderedPair> pairs) {
  const auto& scene = in.model.get<km::LowPhyScene>();
  const auto* complex = in.model.try_get<ComplexLowCollisionShapes>();
  const auto& options = in.model.get<CollisionOptions>();
  d.pairs.clear();
  d.batches.clear();
  write_settings(d.batches, options);
  const Quat q_axis = axis_rotation(scene.shape_axis);

  for (const OrderedPair& pair : pairs) {
    check_index(pair.first, scene.colliders.size(), "collider");
    check_index(pair.second, scene.colliders.size(), "collider");
    const km::Collider& ca = scene.colliders[pair.first];
    const km::Collider& cb = scene.colliders[pair.second];
    const ColliderPlace pa = place_of(ca, scene);
    const ColliderPlace pb = place_of(cb, scene);
    if (skip_pair(pa, pb, scene)) continue;

    const auto sa =
        to_narrow_phase_shape(sized_shape(ca, pair.first, in.sizes, in.collider_geom), complex);
    if (!sa) continue;
    const auto sb =
        to_narrow_phase_shape(sized_shape(cb, pair.second, in.sizes, in.collider_geom), complex);
    if (!sb) continue;

    Vec3 pos[2];
    Quat rot[2];
    const km::Collider* cs[2] = {&ca, &cb};
    const ColliderPlace* ps[2] = {&pa, &pb};
    for (int k = 0; k < 2; ++k) {
      check_index(ps[k]->pose, in.poses.size(), "pose");
      const SpatialTransform& t = in.poses[ps[k]->pose];
      const kavelune_core::Mat3 r = t.E.transpose();
      const Quat link_rot(r);
      const auto& lr = cs[k]->rotation;
      const Quat local(lr[3], lr[0], lr[1], lr[2]);
      const auto& lt = cs[k]->translation;
      pos[k] = t.r + r * Vec3(lt[0], lt[1], lt[2]);
      rot[k] = link_rot * local;
      if (oriented_by_axis(cs[k]->shape.kind)) rot[k] = rot[k] * q_axis;
    }
    const float margin = options.override_contact_margin
                             ? *options.override_contact_margin
                             : nan_max(float(ca.margin), float(cb.margin));
    using phys_geom::ShapeKind;
    auto primitive = [](ShapeKind k) { return k == ShapeKind::Cuboid || k == ShapeKind::Sphere; };
    const bool plane_primitive = (sa->kind == ShapeKind::InfinitePlane && primitive(sb->kind)) ||
                                 (sb->kind == ShapeKind::InfinitePlane && primitive(sa->kind));

    d.batches.add_pair(d.pairs.size(), *sa, *sb, (pos[1] - pos[0]).cast<float>(),
                       rot[0].cast<float>(), rot[1].cast<float>(),
                       complex ? &complex->container : nullptr, margin);
    d.pairs.push_back({pa.link, pb.link, pair.first, pair.second, pos[0], margin, plane_primitive});
  }
  return complex ? &complex->container : nullptr;
}

class ContactSink final : public pc::ManifoldSink {
 public:
  ContactSink(ContactData& data, std::span<const DetectedPair> pairs)
      : data_(data), pairs_(pairs) {}

  void convex(std::uint64_t slot, const pc::ContactManifold& m) override {
    const DetectedPair& p = begin(slot, m.count);
    const Vec3 n = m.normal.cast<Real>();
    for (std::size_t i = 0; i < m.count; ++i) {
      const auto& c = m.contacts[i];
      push(p, n, c.point.cast<Real>(), c.depth, p.plane_primitive ? c.feature_id : i);
    }
  }
  void concave(std::uint64_t slot, const pc::ConcaveManifold& m) override {
    const DetectedPair& p = begin(slot, m.count);
    for (std::size_t i = 0; i < m.count; ++i) {
      const auto& c = m.contacts[i];
      push(p, c.normal.cast<Real>(), c.point.cast<Real>(), c.depth,
           p.plane_primitive ? c.feature_id : i);
    }
  }

 private:
  const DetectedPair& begin(std::uint64_t slot, std::uint64_t count) {
    check_index(slot, pairs_.size(), "pair slot");
    const DetectedPair& p = pairs_[slot];
    data_.pair_map.insert_or_assign(
        OrderedPair::make(p.collider_a, p.collider_b),
        PairContacts{p.collider_a, p.collider_b, data_.contacts.size(), count});
    return p;
  }
  void push(const DetectedPair& p, const Vec3& n, const Vec3& point, float depth,
            std::uint64_t feature) {
    Contact c;
    c.link_a = p.link_a;
    c.link_b = p.link_b;
    c.collider_a = p.collider_a;
    c.collider_b = p.collider_b;
    c.normal = -n;
    c.point = point + p.position_a + Real(p.margin / 2) * n;
    c.depth = -Real(depth) - Real(p.margin);
    c.feature_id = static_cast<std::uint32_t>(feature);
    data_.contacts.push_back(c);
  }

  ContactData& data_;
  std::span<const DetectedPair> pairs_;
};

void run_batches(ContactDetector& d, ContactData& data,
                 const phys_geom::ShapeContainer* container) {
  data.clear_detection();
  ContactSink sink(data, d.pairs);
  d.batches.run(container, sink);
}

template <class T>
const T& world_or_model(const AnySet& model, const AnySet& world) {
  if (const T* p = km::override_or_model<T>(model, world)) return *p;
  return model.get<T>();
}

}  // namespace

ContactDetector::ContactDetector() {
  batches.insert_plugin(std::make_unique<pc::HeightFieldPlugin>());
}

void StandaloneContactDetector::reset() {
  detector.pairs.clear();
  detector.batches.clear();
  contacts.clear_detection();
}

DetectionSummary detect_contacts(StandaloneContactDetector& d, const AnySet& model,
                                 std::span<const SpatialTransform> poses,
                                 std::span<const OrderedPair> pairs) {
  const auto span = kavel_utils::profiler::ProfileSpan::start("collision_detector");
  const auto* container = file_pairs(d.detector, {model, poses}, pairs);
  run_batches(d.detector, d.contacts, container);
  DetectionSummary out;
  out.pairs_checked = pairs.size();
  out.contact_count = d.contacts.contacts.size();
  out.collision_free = d.contacts.contacts.empty();
  if (!out.collision_free) {
    const Contact& c = d.contacts.contacts.front();
    out.first_pair = OrderedPair::make(c.collider_a, c.collider_b);
  }
  return out;
}

void CollisionStage::run(kavelune_core::RunContext& ctx) const {
  const auto& options = ctx.model.get_data<km::Options>();
  if (options.disable_constraints || options.disable_contacts) {
    if (auto* cd = ctx.data.try_get_mut<ContactData>()) cd->clear_detection();
    if (auto* p = ctx.workspace.try_get_mut<ContactPipelineData>()) p->clear();
    return;
  }
  const auto& cm = ctx.model.get<ContactModel>();
  ContactData& data = ctx.data.get_mut<ContactData>();
  const auto& links = world_or_model<kavelune_core::data::LinkKinematics>(ctx.model, ctx.data);
  const auto& transforms =
      world_or_model<kavelune_core::data::GlobalTransforms>(ctx.model, ctx.data);
  const auto& materials = world_or_model<km::PhysMaterials>(ctx.model, ctx.data);
  const km::GeomSizes* sizes = km::geom_sizes_of(ctx.model, ctx.data);
  auto& pipeline =
      ctx.workspace.get_or_insert_with<ContactPipelineData>([] { return ContactPipelineData{}; });
  const auto& pairs = ctx.workspace.get<kavelune_broadphase::BroadPhasePairs>().pairs;

  kavel_utils::WorkspacePool& pool = kavel_utils::object_pool_slot();
  auto detector = pool.checkout<ContactDetector>();
  {
    const auto span = kavel_utils::profiler::ProfileSpan::start("collision_detector");
    const auto* table = ctx.model.try_get<kavelune_broadphase::ColliderGeomTable>();
    const auto* container =
        file_pairs(*detector, {ctx.model, transforms.items, sizes, table}, pairs);
    run_batches(*detector, data, container);
  }
  const auto& scene = ctx.model.get<km::LowPhyScene>();
  build_pipeline_data(data, pipeline,
                      {scene, links, transforms, cm.friction, options, materials, pool});
  pipeline.collider_contacts.clear();
  if (cm.collider_contact_index) {
    for (Index i = 0; i < data.contacts.size(); ++i) {
      pipeline.collider_contacts.push(data.contacts[i].collider_a, i);
      pipeline.collider_contacts.push(data.contacts[i].collider_b, i);
    }
  }
}

}  // namespace kavelune_collision
