#include "kavelune-sensors/batches.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-raycast/raycast.h"

namespace kavelune_sensors {

namespace kd = kavelune_core::data;
namespace km = kavelune_core::model;
using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

WorldPose link_pose(const kd::GlobalTransforms& t, Index link) {
  check_index(link, t.items.size(), "link poses");
  return {t.items[link].E.transpose(), t.items[link].r};
}

WorldPose location_pose(const SiteLocation& loc, const kd::GlobalTransforms& t,
                        const SensorFrameKinematics& fk) {
  if (loc.kind == SiteLocation::Kind::Link) return link_pose(t, loc.index);
  check_index(loc.index, fk.poses.size(), "sensor frame poses");
  return fk.poses[loc.index];
}

const WorldPose& ref_pose(const RefTo& ref, const SensorFrameKinematics& fk) {
  check_index(ref.frame, fk.poses.size(), "sensor frame poses");
  return fk.poses[ref.frame];
}

// (ω, v) in world axes and in the location's own axes.
std::pair<Vec6, Vec6> location_velocity(const SiteLocation& loc, const WorldPose& pose,
                                        const kd::LinkKinematics& lk,
                                        const SensorFrameKinematics& fk) {
  if (loc.kind == SiteLocation::Kind::Link) {
    check_index(loc.index, lk.velocities.size(), "link velocities");
    const Vec6& local = lk.velocities[loc.index];
    Vec6 world;
    world.head<3>() = pose.R * local.head<3>();
    world.tail<3>() = pose.R * local.tail<3>();
    return {world, local};
  }
  check_index(loc.index, fk.local_velocities.size(), "sensor frame velocities");
  check_index(loc.index, fk.world_velocities.size(), "sensor frame velocities");
  return {fk.world_velocities[loc.index], fk.local_velocities[loc.index]};
}

void write(std::span<Real> out, std::pair<std::size_t, std::size_t> r, const Real* v,
           std::size_t n) {
  if (r.second - r.first != n || r.second > out.size()) {
    fatal("sensor range {}..{} does not hold {} values in a block of {}", r.first, r.second, n,
          out.size());
  }
  std::copy_n(v, n, out.begin() + static_cast<std::ptrdiff_t>(r.first));
}
void write3(std::span<Real> out, std::pair<std::size_t, std::size_t> r, const Vec3& v) {
  write(out, r, v.data(), 3);
}

}  // namespace

void SiteSensorBatch::evaluate(const SensorEvalContext& ctx) const {
  if (sensors.empty()) return;
  const auto& lk = ctx.world.get_data<kd::LinkKinematics>();
  const auto& gt = ctx.world.get_data<kd::GlobalTransforms>();
  const auto& fk = ctx.workspace.get_data<SensorFrameKinematics>();
  const std::size_t n = std::min(sensors.size(), ranges_.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const SiteLowSensor& s = sensors[i];
    const auto range = output_range(i);
    const WorldPose pose = location_pose(s.loc, gt, fk);
    switch (s.kind) {
      case SiteKind::Pos: {
        Vec3 p = pose.p;
        if (s.ref_to.kind == RefTo::Kind::Local) p.setZero();
        if (s.ref_to.kind == RefTo::Kind::Frame) {
          const WorldPose& r = ref_pose(s.ref_to, fk);
          p = r.R.transpose() * (pose.p - r.p);
        }
        write3(ctx.output, range, p);
        break;
      }
      case SiteKind::Quat: {
        std::array<Real, 4> q{0, 0, 0, 1};
        if (s.ref_to.kind == RefTo::Kind::World) q = matrix_to_quat(pose.R);
        if (s.ref_to.kind == RefTo::Kind::Frame) {
          q = matrix_to_quat(ref_pose(s.ref_to, fk).R.transpose() * pose.R);
        }
        write(ctx.output, range, q.data(), 4);
        break;
      }
      case SiteKind::LinearVel:
      case SiteKind::AngularVel: {
        const auto [world, local] = location_velocity(s.loc, pose, lk, fk);
        const bool lin = s.kind == SiteKind::LinearVel;
        Vec3 v = lin ? Vec3(world.tail<3>()) : Vec3(world.head<3>());
        if (s.ref_to.kind == RefTo::Kind::Local) v = lin ? local.tail<3>() : local.head<3>();
        if (s.ref_to.kind == RefTo::Kind::Frame) {
          check_index(s.ref_to.frame, fk.world_velocities.size(), "sensor frame velocities");
          const Vec6& rv = fk.world_velocities[s.ref_to.frame];
          v = ref_pose(s.ref_to, fk).R.transpose() * (v - (lin ? rv.tail<3>() : rv.head<3>()));
        }
        write3(ctx.output, range, v);
        break;
      }
      case SiteKind::XAxis:
      case SiteKind::YAxis:
      case SiteKind::ZAxis: {
        const int c = static_cast<int>(s.kind) - static_cast<int>(SiteKind::XAxis);
        Mat3 R = pose.R;
        if (s.ref_to.kind == RefTo::Kind::Local) R.setIdentity();
        if (s.ref_to.kind == RefTo::Kind::Frame) R = ref_pose(s.ref_to, fk).R.transpose() * pose.R;
        write3(ctx.output, range, R.col(c));
        break;
      }
    }
  }
}

void SiteAccelerationSensorBatch::evaluate(const SensorEvalContext& ctx) const {
  if (sensors.empty() || ranges_.empty()) return;
  const auto& gt = ctx.world.get_data<kd::GlobalTransforms>();
  const auto& lk = ctx.world.get_data<kd::LinkKinematics>();
  const auto& fk = ctx.workspace.get_data<SensorFrameKinematics>();
  if (!ctx.link_accelerations) fatal("Link accelerations are required");
  const std::span<const Vec6> acc = *ctx.link_accelerations;
  const std::size_t n = std::min(sensors.size(), ranges_.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const AccelLowSensor& s = sensors[i];
    Index link = s.loc.index;
    const SensorFrame* frame = nullptr;
    if (s.loc.kind == SiteLocation::Kind::Frame) {
      check_index(s.loc.index, ctx.sensors.frames.size(), "sensor frames");
      frame = &ctx.sensors.frames[s.loc.index];
      link = frame->link;
    }
    check_index(link, acc.size(), "link accelerations");
    check_index(link, lk.velocities.size(), "link velocities");
    // Classical acceleration of the point t (link axes): the spatial
    // acceleration at t plus ω × (velocity of t).
    const Vec3 alpha = acc[link].head<3>();
    const Vec3 a_lin = acc[link].tail<3>();
    const Vec3 w = lk.velocities[link].head<3>();
    const Vec3 v = lk.velocities[link].tail<3>();
    const Vec3 t = frame ? frame->translation : Vec3::Zero();
    Vec3 a = a_lin + alpha.cross(t) + w.cross(Vec3(v + w.cross(t)));
    if (frame) a = frame->rotation.transpose() * a;
    if (s.ref_to.kind != RefTo::Kind::Local) {
      const WorldPose pose = location_pose(s.loc, gt, fk);
      a = pose.R * a;
      if (s.ref_to.kind == RefTo::Kind::Frame) a = ref_pose(s.ref_to, fk).R.transpose() * a;
    }
    write3(ctx.output, output_range(i), a);
  }
}

void JointSensorBatch::evaluate(const SensorEvalContext& ctx) const {
  if (sensors.empty()) return;
  const auto* scene = ctx.world.try_get<km::LowPhyScene>();
  if (scene == nullptr) scene = &ctx.model.get<km::LowPhyScene>();
  const auto& dofs = ctx.world.get_data<kd::DofKinematics>();
  const std::size_t n = std::min(sensors.size(), ranges_.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const JointLowSensor& s = sensors[i];
    check_index(s.joint_addr, scene->joints.size(), "joints");
    const km::SceneJoint& j = scene->joints[s.joint_addr];
    const std::vector<Real>& src = s.velocity ? dofs.dof_vel : dofs.dof_pos;
    const Index at = s.velocity ? j.dof_vel_index : j.dof_pos_index;
    check_index(at, src.size(), "joint coordinates");
    write(ctx.output, output_range(i), &src[at], 1);
  }
}

void SubtreeSensorBatch::evaluate(const SensorEvalContext& ctx) const {
  if (sensors.empty()) return;
  constexpr Real kEps = Real(1e-7);
  const auto& gt = ctx.world.get_data<kd::GlobalTransforms>();
  const auto& lk = ctx.world.get_data<kd::LinkKinematics>();
  const auto* inertias = ctx.world.try_get<km::LinkInertias>();
  if (inertias == nullptr) inertias = &ctx.model.get<km::LinkInertias>();
  const std::size_t n = std::min(sensors.size(), ranges_.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const SubtreeLowSensor& s = sensors[i];
    // Mass, first moment and linear momentum in world axes.
    Real M = 0;
    Vec3 moment = Vec3::Zero(), momentum = Vec3::Zero();
    for (Index k : s.links) {
      check_index(k, inertias->items.size(), "link inertias");
      check_index(k, lk.velocities.size(), "link velocities");
      const km::LinkInertia& li = inertias->items[k];
      if (std::abs(li.mass) < kEps) continue;
      const WorldPose p = link_pose(gt, k);
      const Vec3 h = li.first_moment();
      const Vec6& vel = lk.velocities[k];
      moment += p.R * h + li.mass * p.p;
      momentum += p.R * (li.mass * Vec3(vel.tail<3>()) + Vec3(vel.head<3>()).cross(h));
      M += li.mass;
    }
    Vec3 out = Vec3::Zero();
    if (std::abs(M) < kEps) {
      if (s.kind == SubtreeKind::Com) out = link_pose(gt, s.link_addr).p;
      write3(ctx.output, output_range(i), out);
      continue;
    }
    const Vec3 com = moment / M;
    const Vec3 vcom = momentum / M;
    if (s.kind == SubtreeKind::Com) out = com;
    if (s.kind == SubtreeKind::LinVel) out = vcom;
    if (s.kind == SubtreeKind::AngMom) {
      for (Index k : s.links) {
        const km::LinkInertia& li = inertias->items[k];
        if (std::abs(li.mass) < kEps) continue;
        const WorldPose p = link_pose(gt, k);
        const Vec3 c = li.first_moment() / li.mass;  // link axes
        const Vec6& vel = lk.velocities[k];
        const Vec3 w = vel.head<3>();
        // Rotational inertia about the link's own centre of mass.
        const Mat3 Ic =
            li.rotational() - li.mass * (c.squaredNorm() * Mat3::Identity() - c * c.transpose());
        const Vec3 ci = p.R * c + p.p;
        const Vec3 vi = p.R * (Vec3(vel.tail<3>()) + w.cross(c));
        out += p.R * (Ic * w) + li.mass * (ci - com).cross(vi - vcom);
      }
    }
    write3(ctx.output, output_range(i), out);
  }
}

void TouchSensorBatch::evaluate(const SensorEvalContext& ctx) const {
  namespace kc = kavelune_collision;
  // Nothing is fetched for an empty batch: a model whose sensors are all
  // contact sensors has no kinematics stage, hence no frame kinematics.
  if (sensors.empty()) return;
  const auto& gt = ctx.world.get_data<kd::GlobalTransforms>();
  const auto* data = ctx.world.try_get<kc::ContactData>();
  const auto* pipeline = ctx.workspace.try_get<kc::ContactPipelineData>();
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  // Frame kinematics exist when some zone sits on a frame (the builder then
  // asks for frame poses); zones at link origins read the link poses only.
  static const SensorFrameKinematics kNoFrames;
  const auto* fkp = ctx.workspace.try_get<SensorFrameKinematics>();
  if (fkp == nullptr && (required_data() & required::kFramePoses)) {
    fkp = &ctx.workspace.get_data<SensorFrameKinematics>();
  }
  const SensorFrameKinematics& fk = fkp ? *fkp : kNoFrames;
  if (data == nullptr || pipeline == nullptr) return;
  const auto& index = pipeline->collider_contacts;
  const std::size_t n = std::min(sensors.size(), ranges_.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const TouchLowSensor& s = sensors[i];
    const WorldPose pose = location_pose(s.loc, gt, fk);
    Index zone_link = s.loc.index;
    if (s.loc.kind == SiteLocation::Kind::Frame) {
      check_index(s.loc.index, ctx.sensors.frames.size(), "sensor frames");
      zone_link = ctx.sensors.frames[s.loc.index].link;
    }
    km::Shape zone = km::Shape::sphere(s.size[0]);
    if (s.shape == 1) zone = km::Shape::capsule(s.size[1], s.size[0]);
    if (s.shape == 2) zone = km::Shape::cylinder(s.size[1], s.size[0]);
    if (s.shape == 3) zone = km::Shape::cuboid(s.size[0], s.size[1], s.size[2]);
    const auto q = matrix_to_quat(pose.R);
    const Eigen::Quaternionf rot{float(q[3]), float(q[0]), float(q[1]), float(q[2])};
    Real sum = 0;
    for (Index c : s.colliders) {
      const auto* ends = index.heads.find(c);
      if (ends == nullptr) continue;
      for (Index node = ends->head; node != kc::kNone;) {
        check_index(node, index.nodes.size(), "collider contact nodes");
        const Index k = index.nodes[node].contact;
        node = index.nodes[node].next;
        if (k >= data->contacts.size() || k >= data->entry_of_contact.size()) continue;
        const Index e = data->entry_of_contact[k];
        if (e == kc::kNone || e >= pipeline->contact_forces.size()) continue;
        const kc::Contact& ct = data->contacts[k];
        const Real h = pipeline->contact_forces[e].dot(ct.normal);
        if (!(h > 0)) continue;
        const Vec3 d = ct.link_b == zone_link ? Vec3(-ct.normal) : ct.normal;
        const kavelune_raycast::RayQuery ray{ct.point.cast<float>(), d.cast<float>(),
                                             std::numeric_limits<float>::infinity(), true};
        if (kavelune_raycast::raycast_shape(zone, nullptr, rot.normalized(), pose.p.cast<float>(),
                                            scene.shape_axis, ray)) {
          sum += h;
        }
      }
    }
    write(ctx.output, output_range(i), &sum, 1);
  }
}

namespace {

struct MatchedContact {
  Real dist = 0;
  Vec3 force = Vec3::Zero();
  Vec3 torque = Vec3::Zero();
  Vec3 pos = Vec3::Zero();
  Vec3 normal = Vec3::Zero();
};

Vec3 tangent_of(const Vec3& n, const Vec3& f) {
  Vec3 t = f - f.dot(n) * n;
  if (t.norm() > Real(1e-9)) return t.normalized();
  // Any unit vector across the normal, chosen the same way every time.
  const Vec3 a = std::abs(n.x()) < Real(0.9) ? Vec3::UnitX() : Vec3::UnitY();
  return n.cross(a).normalized();
}

std::size_t write_slot(std::span<Real> out, std::size_t at, const ContactReportFlags& r,
                       const MatchedContact& c) {
  auto put = [&](const Vec3& v) {
    std::copy_n(v.data(), 3, out.begin() + static_cast<std::ptrdiff_t>(at));
    at += 3;
  };
  if (r.force) put(c.force);
  if (r.torque) put(c.torque);
  if (r.dist) out[at++] = c.dist;
  if (r.pos) put(c.pos);
  if (r.normal) put(c.normal);
  if (r.tangent) put(c.normal.squaredNorm() > 0 ? tangent_of(c.normal, c.force) : Vec3::Zero());
  return at;
}

}  // namespace

void ContactSensorBatch::evaluate(const SensorEvalContext& ctx) const {
  namespace kc = kavelune_collision;
  if (sensors.empty()) return;
  const auto& data = ctx.world.get_data<kc::ContactData>();
  const auto* pipeline = ctx.workspace.try_get<kc::ContactPipelineData>();
  auto matched = kavel_utils::object_pool_slot().checkout<std::vector<MatchedContact>>();
  std::vector<MatchedContact>& list = matched.get();
  const std::size_t n = std::min(sensors.size(), ranges_.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const ContactLowSensor& s = sensors[i];
    list.clear();
    for (const auto& [a, b] : s.collider_pairs) {
      const kc::PairContacts* pc = data.pair_map.find(km::OrderedPair::make(a, b));
      if (pc == nullptr) continue;
      for (Index c = pc->first; c < pc->first + pc->count; ++c) {
        check_index(c, data.contacts.size(), "contacts");
        const kc::Contact& k = data.contacts[c];
        const Real sign = k.collider_a == a ? Real(1) : Real(-1);
        MatchedContact m;
        m.dist = k.depth;
        m.pos = k.point;
        m.normal = sign * k.normal;
        const Index e = c < data.entry_of_contact.size() ? data.entry_of_contact[c] : kc::kNone;
        if (pipeline != nullptr && e != kc::kNone && e < pipeline->contact_forces.size()) {
          m.force = sign * pipeline->contact_forces[e];
          if (e < pipeline->contact_torques.size()) m.torque = sign * pipeline->contact_torques[e];
        }
        list.push_back(m);
      }
    }
    const auto range = output_range(i);
    if (range.second > ctx.output.size()) fatal("contact sensor range past its block");
    std::size_t at = range.first;
    if (s.report.found) ctx.output[at++] = static_cast<Real>(list.size());
    if (s.report.slot_width() == 0) continue;
    if (s.reduce == ContactReduce::NetForce) {
      if (list.empty()) continue;
      MatchedContact net;
      Real W = 0;
      Vec3 weighted = Vec3::Zero(), mean = Vec3::Zero();
      net.dist = list.front().dist;
      for (const MatchedContact& m : list) {
        net.force += m.force;
        const Real w = m.force.norm();
        W += w;
        weighted += w * m.pos;
        mean += m.pos;
        net.dist = std::min(net.dist, m.dist);
      }
      // All forces zero: the plain mean of the points.
      net.pos = W > 0 ? Vec3(weighted / W) : Vec3(mean / Real(list.size()));
      for (const MatchedContact& m : list)
        net.torque += m.torque + (m.pos - net.pos).cross(m.force);
      const Real fn = net.force.norm();
      net.normal = fn > 0 ? Vec3(net.force / fn) : Vec3::Zero();
      write_slot(ctx.output, at, s.report, net);
      continue;
    }
    // Insertion sort: stable and, unlike std::stable_sort, free of a
    // temporary buffer (contact lists are short).
    const auto before = [&](const MatchedContact& x, const MatchedContact& y) {
      return s.reduce == ContactReduce::MinDist ? x.dist < y.dist
                                                : x.force.squaredNorm() > y.force.squaredNorm();
    };
    if (s.reduce == ContactReduce::MinDist || s.reduce == ContactReduce::MaxForce) {
      for (std::size_t a = 1; a < list.size(); ++a) {
        for (std::size_t b = a; b > 0 && before(list[b], list[b - 1]); --b) {
          std::swap(list[b], list[b - 1]);
        }
      }
    }
    const std::size_t slots = std::min<std::size_t>(s.max_num, list.size());
    for (std::size_t k = 0; k < slots; ++k) at = write_slot(ctx.output, at, s.report, list[k]);
  }
}

}  // namespace kavelune_sensors
