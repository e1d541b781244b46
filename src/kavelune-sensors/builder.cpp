#include "kavelune-sensors/builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "kavelune-broadphase/stages.h"
#include "kavelune-collision/force.h"
#include "kavelune-collision/model.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/solve_constraints.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/inertia.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-sensors/batches.h"
#include "kavelune-sensors/lidar.h"
#include "kavelune-sensors/stages.h"

namespace kavelune_sensors {

namespace bsd = brevant_scene_descriptor;
namespace hl = kavelune_hl;
namespace km = kavelune_core::model;
using hl::CompileError;

std::string display_number(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::expected<std::uint64_t, std::string> resolve_lidar_hscan(std::optional<std::uint64_t> hscan,
                                                              std::optional<float> reportrate,
                                                              std::optional<float> hz,
                                                              std::string_view pattern) {
  if (hscan) {
    if (reportrate)
      return std::unexpected(
          fmt::format("{} pattern hscan and reportrate are mutually exclusive", pattern));
    if (*hscan == 0)
      return std::unexpected(fmt::format("{} pattern must have hscan greater than zero", pattern));
    return *hscan;
  }
  if (!reportrate)
    return std::unexpected(fmt::format("{} pattern requires either hscan or reportrate", pattern));
  if (!std::isfinite(*reportrate) || !(*reportrate > 0)) {
    return std::unexpected("must have a finite positive reportrate, got " +
                           display_number(*reportrate));
  }
  if (!hz) return std::unexpected(std::string("reportrate requires hz"));
  const float x = std::round(*reportrate / *hz);  // halves away from zero
  if (!std::isfinite(x) || x < 1 || x > 18446744073709551616.0f) {
    return std::unexpected(
        std::string("reportrate / hz must produce a positive representable hscan"));
  }
  if (x >= 18446744073709551616.0f) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(x);
}

std::expected<void, CompileError> check_lidar_sensors(const std::vector<bsd::LidarSensor>& lidars,
                                                      float dt) {
  for (std::size_t i = 0; i < lidars.size(); ++i) {
    const bsd::LidarSensor& l = lidars[i];
    std::optional<std::string> reason;
    if (const auto* g = std::get_if<bsd::LidarPattern::Grid>(&l.pattern.value)) {
      if (auto h = resolve_lidar_hscan(g->hscan, l.reportrate, l.hz, "grid"); !h)
        reason = h.error();
    } else if (const auto* r = std::get_if<bsd::LidarPattern::Rings>(&l.pattern.value)) {
      if (auto h = resolve_lidar_hscan(r->hscan, l.reportrate, l.hz, "rings"); !h)
        reason = h.error();
    } else if (l.reportrate) {
      reason = "explicit pattern does not support reportrate";
    }
    if (!reason && l.hz) {
      const float hz = *l.hz;
      if (!std::isfinite(hz) || !(hz > 0)) {
        reason = "must have a finite positive hz, got " + display_number(hz);
      } else if (dt > 1.0f / hz) {
        reason = "has scan period " + display_number(1.0f / hz) + " s shorter than timestep " +
                 display_number(dt) + " s";
      }
    }
    if (reason) {
      return std::unexpected(CompileError::of(
          CompileError::Kind::InvalidSensorConfiguration,
          fmt::format("lidar {} at index {} {}", l.name.value_or("<unnamed>"), i, *reason)));
    }
  }
  return {};
}

namespace {

constexpr Real kIdentityTol = Real(1e-6);

// Where a scene object sits: on an apparent link or in the world, with an
// optional pose in that link (or the world).
struct ObjectLocation {
  std::optional<Index> link;
  std::optional<hl::LocalFrame> local;
};

struct Resolver {
  const hl::ApparentModel& model;
  const hl::ApparentLinkInertias& inertias;
  std::vector<SensorFrame>& frames;

  Index link_index(const std::string& name, std::string_view prefix) const {
    const auto l = model.find_link(name);
    if (!l) hl::fail_compile(std::string(prefix) + name);
    return *l;
  }

  ObjectLocation locate(const bsd::ObjectType& o) const {
    if (const auto* li = std::get_if<bsd::ObjectType::LinkInertia>(&o.value)) {
      const Index l = link_index(li->value, "invalid link name: ");
      const km::LinkInertia& in = inertias.items.at(l);
      hl::LocalFrame f;
      if (in.mass > 0) {
        const Vec3 c = in.first_moment() / in.mass;
        const Mat3 Ic =
            in.rotational() - in.mass * (c.squaredNorm() * Mat3::Identity() - c * c.transpose());
        const auto [moments, q] =
            hl::principal_axes({Ic(0, 0), Ic(0, 1), Ic(0, 2), Ic(1, 1), Ic(1, 2), Ic(2, 2)});
        f.R = q.toRotationMatrix();
        f.t = c;
      }
      return {l, f};
    }
    if (const auto* lk = std::get_if<bsd::ObjectType::Link>(&o.value)) {
      return {link_index(lk->value, "invalid link name: "), std::nullopt};
    }
    if (const auto* g = std::get_if<bsd::ObjectType::Geom>(&o.value)) {
      const auto it = model.geom_names.find(g->value);
      if (it == model.geom_names.end()) {
        hl::fail_compile("Geom name: '" + g->value + "' not found in the model");
      }
      const hl::ApparentGeom& geom = model.geoms.at(it->second);
      const auto& q = geom.geom.orientation.c;
      const auto& p = geom.geom.position;
      const Real xyz = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      const Real angle = 2 * std::atan2(xyz, std::abs(q[3]));
      ObjectLocation loc{geom.link, std::nullopt};
      if (!(angle < kIdentityTol && std::abs(p[0]) < kIdentityTol &&
            std::abs(p[1]) < kIdentityTol && std::abs(p[2]) < kIdentityTol)) {
        hl::LocalFrame f;
        f.R = hl::Quat(q[3], q[0], q[1], q[2]).normalized().toRotationMatrix();
        f.t = Vec3(p[0], p[1], p[2]);
        loc.local = f;
      }
      return loc;
    }
    hl::fail_compile("invalid site name");
  }

  // The low-level link and the pose in it of an object location.
  SensorFrame frame_of(const ObjectLocation& loc, std::string_view mocap_text) const {
    SensorFrame f;
    std::optional<hl::LocalFrame> offset;
    if (loc.link) {
      const hl::LinkLower& lower = model.link_frames.at(*loc.link);
      if (lower.ty == hl::LinkLower::Ty::Mocap) hl::fail_compile(std::string(mocap_text));
      f.link = lower.carrier();
      offset = lower.local;
    }
    if (offset && loc.local) {
      f.rotation = offset->R * loc.local->R;
      f.translation = offset->R * loc.local->t + offset->t;
    } else if (offset || loc.local) {
      f.rotation = (offset ? offset : loc.local)->R;
      f.translation = (offset ? offset : loc.local)->t;
    }
    return f;
  }

  static bool is_identity(const SensorFrame& f) {
    const Real c = std::clamp((f.rotation.trace() - 1) / 2, Real(-1), Real(1));
    return std::acos(c) < kIdentityTol && (f.translation.array().abs() < kIdentityTol).all();
  }

  SiteLocation register_frame(const ObjectLocation& loc) {
    const SensorFrame f = frame_of(loc, "attach sensor to a mocap link is not supported");
    if (is_identity(f)) return {SiteLocation::Kind::Link, f.link};
    frames.push_back(f);
    return {SiteLocation::Kind::Frame, frames.size() - 1};
  }

  RefTo reference(const bsd::FrameSensorRef& r) {
    if (std::holds_alternative<bsd::FrameSensorRef::World>(r.value)) return {};
    if (std::holds_alternative<bsd::FrameSensorRef::Local>(r.value)) return {RefTo::Kind::Local, 0};
    const auto& o = std::get<bsd::FrameSensorRef::Object>(r.value).value;
    frames.push_back(frame_of(locate(o), "sensor reference to a mocap link is not supported"));
    return {RefTo::Kind::Frame, frames.size() - 1};
  }

  // The colliders of a link's geoms, geom by geom.
  void link_colliders(Index link, std::vector<Index>& out) const {
    for (Index g : model.links.at(link).geoms) {
      const hl::LowGeometryMap& m = model.low_geometry_maps.at(g);
      for (Index c = 0; c < m.collider_count; ++c) out.push_back(m.first_collider + c);
    }
  }
  void subtree_links(Index link, std::vector<Index>& out) const {
    out.push_back(link);
    for (Index c : model.links.at(link).children) subtree_links(c, out);
  }
};

SiteKind site_kind(bsd::FrameSensorType t) {
  switch (t) {
    case bsd::FrameSensorType::FramePos:
      return SiteKind::Pos;
    case bsd::FrameSensorType::FrameQuat:
      return SiteKind::Quat;
    case bsd::FrameSensorType::FrameLinVel:
      return SiteKind::LinearVel;
    case bsd::FrameSensorType::FrameAngVel:
      return SiteKind::AngularVel;
    case bsd::FrameSensorType::XAxis:
      return SiteKind::XAxis;
    case bsd::FrameSensorType::YAxis:
      return SiteKind::YAxis;
    default:
      return SiteKind::ZAxis;
  }
}

// Sites until the site model exists: found by name in the scene, on the
// apparent link whose depth-first position they hold, or in the world.
std::optional<ObjectLocation> find_site(const bsd::World& world, const hl::ApparentModel& model,
                                        const std::string& name,
                                        const bsd::Site** record = nullptr) {
  auto pose_of = [](const bsd::Site& s) {
    hl::LocalFrame f;
    const auto& q = s.orientation.c;
    f.R = hl::Quat(q[3], q[0], q[1], q[2]).normalized().toRotationMatrix();
    f.t = Vec3(s.position[0], s.position[1], s.position[2]);
    return f;
  };
  for (const bsd::Site& s : world.hierarchy.sites) {
    if (s.name == name) {
      if (record) *record = &s;
      return ObjectLocation{std::nullopt, pose_of(s)};
    }
  }
  Index next = 0;
  std::optional<ObjectLocation> found;
  const std::function<void(const bsd::Link&)> walk = [&](const bsd::Link& l) {
    const Index me = next++;
    for (const bsd::Site& s : l.sites) {
      if (!found && s.name == name) {
        found = ObjectLocation{me, pose_of(s)};
        if (record) *record = &s;
      }
    }
    for (const bsd::Link& c : l.children) walk(c);
  };
  for (const bsd::Body& b : world.hierarchy.bodies) walk(b.link);
  if (found && found->link && *found->link >= model.links.size()) return std::nullopt;
  return found;
}

BeamTable beam_table(const bsd::LidarSensor& l) {
  BeamTable t;
  if (const auto* g = std::get_if<bsd::LidarPattern::Grid>(&l.pattern.value)) {
    const auto h = resolve_lidar_hscan(g->hscan, l.reportrate, l.hz, "grid");
    if (!h) hl::fail_compile("validated lidar grid horizontal samples: " + h.error());
    if (g->vscan == 0) hl::fail_compile("lidar grid vscan must be greater than zero");
    t.columns = *h;
    t.beams_per_column = g->vscan;
    for (std::uint64_t c = 0; c < *h; ++c) {
      for (std::uint64_t r = 0; r < g->vscan; ++r) {
        t.directions.push_back(
            beam_direction(beam_sample(g->hrange[0], g->hrange[1], *h, c),
                           beam_sample(g->vrange[0], g->vrange[1], g->vscan, r)));
      }
    }
  } else if (const auto* rg = std::get_if<bsd::LidarPattern::Rings>(&l.pattern.value)) {
    if (rg->elevations.empty()) hl::fail_compile("lidar rings elevations must be non-empty");
    const auto h = resolve_lidar_hscan(rg->hscan, l.reportrate, l.hz, "rings");
    if (!h) hl::fail_compile("validated lidar rings horizontal samples: " + h.error());
    t.columns = *h;
    t.beams_per_column = rg->elevations.size();
    for (std::uint64_t c = 0; c < *h; ++c) {
      for (float e : rg->elevations) {
        t.directions.push_back(beam_direction(beam_sample(rg->hrange[0], rg->hrange[1], *h, c), e));
      }
    }
  } else {
    const auto& ex = std::get<bsd::LidarPattern::Explicit>(l.pattern.value);
    if (l.reportrate) hl::fail_compile("lidar explicit pattern does not support reportrate");
    if (ex.beams.empty()) hl::fail_compile("lidar explicit beams must be non-empty");
    for (const auto& b : ex.beams) t.directions.push_back(beam_direction(b[0], b[1]));
    t.columns = ex.beams.size();
    t.beams_per_column = 1;
  }
  return t;
}

struct Built {
  ApparentSensorModel directory;
  SensorModel model;
  bool touch = false;
};

// One info per sensor, appended in batch order by each kind.
void add_info(Built& b, std::optional<std::string> name, SensorInfo::Kind kind,
              SensorInfo::Object object, Index object_index, Index batch, Index index) {
  if (name) b.directory.by_name[*name] = b.directory.sensors.size();
  b.directory.sensors.push_back({std::move(name), kind, object, object_index, batch, index});
}

Built build_all(const bsd::SensorSet& set, const kavelune_core::AnySet& ms,
                const bsd::World& world) {
  const auto& model = ms.get<hl::ApparentModel>();
  const auto& scene = ms.get<km::LowPhyScene>();
  Built b;
  Resolver r{model, ms.get<hl::ApparentLinkInertias>(), b.model.frames};

  // Frame sensors: kinematics in one batch, accelerometers in the next.
  auto site = std::make_unique<SiteSensorBatch>();
  auto accel = std::make_unique<SiteAccelerationSensorBatch>();
  struct Pending {
    std::optional<std::string> name;
    SensorInfo::Object object;
    Index index;
    bool accel;
    Index pos;
  };
  std::vector<Pending> frame_infos;
  for (const bsd::FrameSensor& s : set.frame) {
    const SiteLocation loc = r.register_frame(r.locate(s.object_type));
    const RefTo ref = r.reference(s.ref_frame);
    SensorInfo::Object object = SensorInfo::Object::Link;
    Index object_index = 0;
    if (const auto* g = std::get_if<bsd::ObjectType::Geom>(&s.object_type.value)) {
      object = SensorInfo::Object::Geom;
      object_index = model.geom_names.at(g->value);
    } else if (const auto* l = std::get_if<bsd::ObjectType::Link>(&s.object_type.value)) {
      object_index = *model.find_link(l->value);
    } else {
      object_index =
          *model.find_link(std::get<bsd::ObjectType::LinkInertia>(s.object_type.value).value);
    }
    if (s.sensor_type == bsd::FrameSensorType::FrameLinAcc) {
      frame_infos.push_back({s.name, object, object_index, true, accel->len()});
      accel->push({loc, ref});
    } else {
      const SiteKind k = site_kind(s.sensor_type);
      frame_infos.push_back({s.name, object, object_index, false, site->len()});
      site->push({loc, ref, k});
      site->flags |= (k == SiteKind::LinearVel || k == SiteKind::AngularVel) ? 14 : 2;
    }
  }
  for (bool acc : {false, true}) {
    for (const Pending& p : frame_infos) {
      if (p.accel == acc)
        add_info(b, p.name, SensorInfo::Kind::Frame, p.object, p.index, acc ? 1 : 0, p.pos);
    }
  }
  b.model.batches.push_back(std::move(site));
  b.model.batches.push_back(std::move(accel));

  auto joints = std::make_unique<JointSensorBatch>();
  for (const bsd::JointSensor& s : set.joint) {
    const auto it = model.joint_names.find(s.joint);
    if (it == model.joint_names.end()) {
      hl::fail_compile("Joint name: '" + s.joint + "' not found in the model");
    }
    add_info(b, s.name, SensorInfo::Kind::Joint, SensorInfo::Object::Joint, it->second, 2,
             joints->len());
    joints->push(
        {model.joints.at(it->second).low_joint, s.type_ == bsd::JointSensorType::JointVel});
  }
  b.model.batches.push_back(std::move(joints));

  auto touch = std::make_unique<TouchSensorBatch>();
  for (const bsd::TouchSensor& t : set.touch) {
    const bsd::Site* site = nullptr;
    const auto loc = find_site(world, model, t.site, &site);
    if (!loc) hl::fail_compile("invalid site name");
    TouchLowSensor rec;
    rec.loc = r.register_frame(*loc);
    if (loc->link) {
      r.link_colliders(*loc->link, rec.colliders);
    } else {
      for (Index g = 0; g < model.geoms.size(); ++g) {
        if (model.geoms[g].link) continue;
        const hl::LowGeometryMap& m = model.low_geometry_maps.at(g);
        for (Index c = 0; c < m.collider_count; ++c) rec.colliders.push_back(m.first_collider + c);
      }
    }
    rec.size = {site->size[0], site->size[1], site->size[2]};
    rec.shape = static_cast<std::uint8_t>(site->shape);
    touch->flags |= required::kContactForces;
    if (rec.loc.kind == SiteLocation::Kind::Frame) touch->flags |= required::kFramePoses;
    add_info(b, t.name, SensorInfo::Kind::Touch, SensorInfo::Object::Site, 0, 3, touch->len());
    touch->push(std::move(rec));
    b.touch = true;
  }
  b.model.batches.push_back(std::move(touch));

  auto subtree = std::make_unique<SubtreeSensorBatch>();
  for (const bsd::SubtreeSensor& s : set.subtree) {
    const Index l = r.link_index(s.link, "invalid link name: ");
    const hl::LinkLower& lower = model.link_frames.at(l);
    if (lower.ty == hl::LinkLower::Ty::Mocap) {
      hl::fail_compile("attach sensor to a mocap link is not supported");
    }
    SubtreeLowSensor rec;
    rec.link_addr = lower.carrier();
    // The low-level subtree of the carrier, found once here.
    std::vector<Index> stack{rec.link_addr};
    while (!stack.empty()) {
      const Index k = stack.back();
      stack.pop_back();
      rec.links.push_back(k);
      for (Index c : scene.links.at(k).children) stack.push_back(c);
    }
    rec.kind = static_cast<SubtreeKind>(s.type_);
    add_info(b, s.name, SensorInfo::Kind::Subtree, SensorInfo::Object::Link, l, 4, subtree->len());
    subtree->push(std::move(rec));
  }
  b.model.batches.push_back(std::move(subtree));

  auto contact = std::make_unique<ContactSensorBatch>();
  for (const bsd::ContactSensor& s : set.contact) {
    std::vector<Index> ca, cb;
    const auto colliders_of = [&](const std::string& name, bool subtree, std::vector<Index>& out) {
      const auto l = model.find_link(name);
      if (!l) hl::fail_compile("failed to get link by name:" + name);
      if (!subtree) return r.link_colliders(*l, out);
      std::vector<Index> links;
      r.subtree_links(*l, links);
      for (Index k : links) r.link_colliders(k, out);
    };
    if (const auto* g = std::get_if<bsd::ContactMatch::GeomPair>(&s.match_.value)) {
      for (int side = 0; side < 2; ++side) {
        auto v = model.geom_by_name(g->value[side]);
        if (!v) hl::fail_compile(v.error());
        for (Index c = 0; c < v->collider_count; ++c)
          (side ? cb : ca).push_back(v->first_collider + c);
      }
    } else {
      const bool st = std::holds_alternative<bsd::ContactMatch::SubtreePair>(s.match_.value);
      const auto& names = st ? std::get<bsd::ContactMatch::SubtreePair>(s.match_.value).value
                             : std::get<bsd::ContactMatch::LinkPair>(s.match_.value).value;
      colliders_of(names[0], st, ca);
      colliders_of(names[1], st, cb);
    }
    ContactLowSensor rec;
    // Each unordered pair once, in the first orientation met; a collider
    // never touches itself, so (a, a) is dropped.
    for (Index a : ca) {
      for (Index c : cb) {
        if (a == c) continue;
        bool seen = false;
        for (const auto& [x, y] : rec.collider_pairs)
          seen |= (x == a && y == c) || (x == c && y == a);
        if (!seen) rec.collider_pairs.emplace_back(a, c);
      }
    }
    rec.max_num = s.max_num;
    rec.reduce = static_cast<ContactReduce>(s.reduce);
    rec.report = {s.report.found, s.report.force,  s.report.torque, s.report.dist,
                  s.report.pos,   s.report.normal, s.report.tangent};
    add_info(b, s.name, SensorInfo::Kind::Contact, SensorInfo::Object::None, 0, 5, contact->len());
    contact->push(std::move(rec));
  }
  b.model.batches.push_back(std::move(contact));

  if (set.lidar.empty()) return b;
  auto lidar = std::make_unique<RaycastSensorBatch>();
  for (const bsd::LidarSensor& l : set.lidar) {
    if (l.hz && (!std::isfinite(*l.hz) || !(*l.hz > 0))) {
      hl::fail_compile("lidar hz must be finite and greater than zero");
    }
    const auto site = find_site(world, model, l.site);
    if (!site) hl::fail_compile("invalid lidar site name: " + l.site);
    RaycastLowSensor rec;
    rec.hz = l.hz;
    r.frames.push_back(r.frame_of(*site, "attach lidar sensor to a mocap link is not supported"));
    rec.frame = r.frames.size() - 1;
    rec.cutoff = l.cutoff;
    rec.beams = beam_table(l);
    // The lidar's own link (and its subtree) is never hit.
    if (site->link && l.exclude != bsd::LidarExclude::None_) {
      std::vector<Index> links{*site->link};
      if (l.exclude == bsd::LidarExclude::ParentSubtree) {
        links.clear();
        r.subtree_links(*site->link, links);
      }
      for (Index k : links) r.link_colliders(k, rec.excluded);
      std::sort(rec.excluded.begin(), rec.excluded.end());
      rec.excluded.erase(std::unique(rec.excluded.begin(), rec.excluded.end()), rec.excluded.end());
    }
    add_info(b, l.name, SensorInfo::Kind::Raycast, SensorInfo::Object::Site, 0, 6, lidar->len());
    lidar->push(std::move(rec));
  }
  b.model.batches.push_back(std::move(lidar));
  return b;
}

}  // namespace

std::expected<void, CompileError> SensorModelBuilder::build(hl::CompileContext& ctx) const {
  const float dt = ctx.model.get<km::Options>().timestep;
  const bsd::SensorSet& set = ctx.world.sensors;
  if (auto r = check_lidar_sensors(set.lidar, dt); !r) return r;
  Built b;
  try {
    b = build_all(set, ctx.model, ctx.world);
  } catch (const hl::CompileFailure& f) {
    return std::unexpected(f.error);
  }
  b.model.layout();
  b.model.set_timestep(dt);

  if (auto* cm = ctx.model.try_get_mut<kavelune_collision::ContactModel>()) {
    cm->compute_forces = cm->compute_forces || (b.model.required & required::kContactForces);
    cm->collider_contact_index = cm->collider_contact_index || b.touch;
  }
  bool kinematics = (b.model.required & (required::kFramePoses | required::kFrameLocalVelocities |
                                         required::kFrameWorldVelocities)) != 0;
  bool dynamics = false;
  for (const auto& batch : b.model.batches) {
    if (batch->stage() == SensorStage::Kinematics && batch->output_len() > 0) kinematics = true;
    if (batch->stage() == SensorStage::Dynamics) dynamics = true;
  }
  bool raycast = false;
  for (const auto& batch : b.model.batches) {
    raycast |= batch->stage() == SensorStage::Raycast && batch->len() > 0;
  }
  const std::size_t total = b.model.output_len;
  ctx.model.insert(std::move(b.directory));
  ctx.model.insert(std::move(b.model));
  if (total == 0) return {};

  using kavelune_core::stage_key;
  auto& p = ctx.pipelines;
  const auto fk = stage_key<kavelune_core::pipeline::ForwardKinematic>();
  const auto ks = stage_key<UpdateKinematicsSensorStage>();
  if (kinematics) {
    p.forward.add_stage<UpdateKinematicsSensorStage>({fk});
    p.step.add_stage<UpdateKinematicsSensorStage>({fk});
  }
  if (raycast) {
    p.step.add_stage<UpdateRaycastSensorStage>({ks, stage_key<kavelune_broadphase::BroadPhase>()});
  }
  if (dynamics) {
    std::vector<kavelune_core::StageKey> deps{
        ctx.model.contains<kavelune_collision::ContactModel>()
            ? stage_key<kavelune_collision::ComputeContactForces>()
            : stage_key<kavelune_core::pipeline::SolveConstraints>()};
    if (kinematics) deps.push_back(ks);
    p.step.add_stage<UpdateDynamicsSensorStage>(deps);
  }
  return {};
}

}  // namespace kavelune_sensors
