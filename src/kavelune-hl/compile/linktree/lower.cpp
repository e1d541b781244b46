#include "kavelune-hl/compile/linktree/lower.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-hl/compile/linktree/colliders.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;
using kavel_utils::fatal;

namespace {

constexpr Real kInf = std::numeric_limits<Real>::infinity();

struct BuildResult {
  enum class Tag : std::uint8_t {
    MergedToWorld,
    MergedToLink,
    BuiltAsLowLevel,
    BuiltAsMocap,
    Unset
  };
  Tag tag = Tag::Unset;
  Pose pose;         // merged variants
  Index target = 0;  // MergedToLink
  Index first = 0;   // BuiltAsLowLevel: first low link; BuiltAsMocap: mocap index
  Index count = 0;   // BuiltAsLowLevel
};

std::string joint_label(const bsd::Joint& j) {
  std::string out;
  kavel_utils::append_debug_str(out, j.name ? *j.name : std::string("<unnamed>"));
  return out;
}

// The joint's axis of unit length; a zero or non-finite axis is a scene
// fault (it would give every frame NaNs).
Vec3 unit_axis(const bsd::Joint& j) {
  const Vec3 a = to_vec(j.axis);
  const Real n = a.norm();
  if (!std::isfinite(n) || n == 0) {
    fail_compile(fmt::format("Joint {} has an axis of zero or non-finite length", joint_label(j)));
  }
  return a / n;
}

km::LinkDesc lower_joint(const bsd::Joint& j) {
  km::LinkDesc d;
  d.limit_force = lower_force_model(j.limit_force);
  if (!j.spring_damper) {
    d.spring_damper_mode = 2;
  } else {
    using C = bsd::SpringDampCoeff;
    if (const auto* s = std::get_if<C::StiffnessDamping>(&j.spring_damper->coeff.value)) {
      d.spring_damper_mode = 0;
      d.stiffness = s->value.k;
      d.damping = s->value.d;
    } else {
      const auto& f = std::get<C::FrequencyDampingRatio>(j.spring_damper->coeff.value).value;
      d.spring_damper_mode = 1;
      d.stiffness = f.w * f.w;
      d.damping = 2 * f.w * f.z;
    }
    d.spring_target = j.spring_damper->target_pos;
  }
  d.armature = j.armature;
  d.frictionloss = j.friction_loss;
  d.frictionloss_damping = j.friction_damping.damping;
  d.frictionloss_impedance = j.friction_damping.impedance;
  switch (j.type_) {
    case bsd::JointType::Revolute:
    case bsd::JointType::Slide:
      d.kind = j.type_ == bsd::JointType::Revolute ? km::JointKind::Hinge : km::JointKind::Slide;
      d.axis = unit_axis(j);
      d.lower = j.pos_limit.lower + j.margin;
      d.upper = j.pos_limit.upper - j.margin;
      break;
    case bsd::JointType::Ball:
      d.kind = km::JointKind::R3;
      d.axis = Vec3::UnitZ();
      d.lower = 0;
      d.upper = j.pos_limit.upper - j.margin;
      break;
  }
  return d;
}

// The frame of a joint's low-level link in its parent low-level link, from
// the current pose of the apparent link and the parent's anchor: at the
// joint's reference value the low-level link sits at the modelled pose with
// its origin at the joint's `pos`.
kavelune_core::SpatialTransform joint_frame(const Pose& pose, const bsd::Joint& j,
                                            const Vec3& anchor) {
  Quat ref_rot = Quat::Identity();
  Vec3 ref_trans = Vec3::Zero();
  if (j.type_ == bsd::JointType::Revolute) {
    ref_rot = Quat(Eigen::AngleAxis<Real>(-j.ref_, unit_axis(j)));
  } else if (j.type_ == bsd::JointType::Slide) {
    ref_trans = -j.ref_ * unit_axis(j);
  }
  const Mat3 R = (pose.q * ref_rot).toRotationMatrix();
  const Vec3 t = pose.t + pose.q * to_vec(j.pos) + pose.q * ref_trans - anchor;
  return to_spatial(R, t);
}

class LinkLowering {
 public:
  LinkLowering(ApparentModel& m, MergeOutput merged, const LoweringInput& in)
      : m_(m),
        merged_(std::move(merged)),
        in_(in),
        b_(in.shape_axis),
        geoms_(b_, in, m.geoms.size()),
        results_(m.links.size()) {}

  km::BuiltScene run() {
    for (const MergeGeom& g : merged_.world_geoms) geoms_.lower(g, km::OwnerKind::Link, 0);
    for (Index body = 0; body < m_.bodies.size(); ++body) lower_body(body);
    write_link_frames();
    m_.set_low_geometry_maps(geoms_.finish(), b_.scene().colliders.size());
    b_.build_articulations();
    b_.build_dof_link_map();
    return b_.finish();
  }

 private:
  MergeResult::Stay& stay(Index link) {
    auto* s = std::get_if<MergeResult::Stay>(&merged_.links.at(link).value);
    if (s == nullptr) fatal("failed to convert to stay variant");
    return *s;
  }
  const MergeResult::Merged& merged(Index link) {
    const auto* s = std::get_if<MergeResult::Merged>(&merged_.links.at(link).value);
    if (s == nullptr) fatal("failed to convert to merged variant");
    return *s;
  }

  void lower_body(Index body) {
    const ApparentBody& b = m_.bodies[body];
    const Index base = b.root_link;
    const ApparentLink& link = m_.links[base];
    switch (b.kind.tag) {
      case BodyKind::Tag::Fixed:
        if (!b.kind.mocap) {
          results_[base] = {BuildResult::Tag::MergedToWorld, merged(base).pose};
          build_children(base, 0);
        } else {
          if (!link.children.empty()) fail_compile("Mocap link should not have children");
          MergeResult::Stay& s = stay(base);
          const Index k = b_.add_mocap(
              to_spatial(link.local_rotation.toRotationMatrix(), link.local_translation));
          results_[base] = {BuildResult::Tag::BuiltAsMocap, {}, 0, k, 1};
          for (const MergeGeom& g : s.geoms) geoms_.lower(g, km::OwnerKind::Mocap, k);
        }
        break;
      case BodyKind::Tag::Floating: {
        MergeResult::Stay& s = stay(base);
        ApparentFloatingBase& fb = m_.floating_bases.at(b.kind.floating_base);
        fb.low_joint = b_.scene().joints.size();
        km::LinkDesc d;
        d.kind = km::JointKind::T3;
        d.parent = 0;
        d.frictionloss = fb.friction_loss;
        d.armature = fb.armature;
        d.spring_damper_mode = 2;
        d.lower = -kInf;
        d.upper = kInf;
        d.frictionloss_damping = 100;
        d.frictionloss_impedance = 0;
        d.limit_force.force_type = km::ForceType::AccelerationSpring;
        d.limit_force.coeff = {2500, 100, 0, 0, 0, 0, 0};
        const Index M = b_.add_link(d);
        d.kind = km::JointKind::R3;
        d.parent = M;
        d.inertia = s.inertia;
        const Index N = b_.add_link(d);
        results_[base] = {BuildResult::Tag::BuiltAsLowLevel, {}, 0, M, 2};
        for (const MergeGeom& g : s.geoms) geoms_.lower(g, km::OwnerKind::Link, N);
        build_children(base, N);
        break;
      }
      case BodyKind::Tag::Jointed:
        if (!link.has_joints) fatal("The base link of the joint-type body must have joint addrs");
        build_link(base, 0);
        break;
    }
  }

  void build_children(Index p, Index P) {
    const std::vector<Index> children = m_.links[p].children;
    for (Index c : children) build_link(c, P);
  }

  const bsd::Joint& last_joint(Index link) {
    const ApparentLink& l = m_.links[link];
    return m_.joints.at(l.first_joint + l.joint_count - 1).joint;
  }

  void build_link(Index a, Index P) {
    const ApparentLink& link = m_.links[a];
    if (!link.has_joints) {
      const MergeResult::Merged& mr = merged(a);
      if (!mr.to_link) {
        results_[a] = {BuildResult::Tag::MergedToWorld, mr.pose};
        build_children(a, 0);
        return;
      }
      const BuildResult& d = results_[mr.target];
      if (d.tag == BuildResult::Tag::Unset) fatal("ancestor link is not built");
      if (d.tag != BuildResult::Tag::BuiltAsLowLevel)
        fatal("ancestor link should be BuiltAsLowLevel");
      results_[a] = {BuildResult::Tag::MergedToLink, mr.pose, mr.target};
      build_children(a, d.first + d.count - 1);
      return;
    }
    Pose pose{link.local_rotation, link.local_translation};
    Vec3 anchor = Vec3::Zero();
    if (link.parent) {
      const Index p = *link.parent;
      const BuildResult& pr = results_[p];
      switch (pr.tag) {
        case BuildResult::Tag::Unset:
          fatal("parent link is not built");
        case BuildResult::Tag::BuiltAsMocap:
          fatal("Mocap link should not have children links");
        case BuildResult::Tag::BuiltAsLowLevel:
          if (m_.links[p].has_joints) anchor = to_vec(last_joint(p).pos);
          break;
        case BuildResult::Tag::MergedToLink:
          pose = pr.pose * pose;
          if (m_.links[pr.target].has_joints) anchor = to_vec(last_joint(pr.target).pos);
          break;
        case BuildResult::Tag::MergedToWorld:
          pose = pr.pose * pose;
          break;
      }
    }
    int angular = 0;
    bool ball = false;
    for (Index j = link.first_joint; j < link.first_joint + link.joint_count; ++j) {
      const bsd::JointType t = m_.joints[j].joint.type_;
      angular += t == bsd::JointType::Revolute ? 1 : t == bsd::JointType::Ball ? 3 : 0;
      ball = ball || t == bsd::JointType::Ball;
    }
    if (ball && angular > 3)
      fail_compile("Spherical joint can not be combined with other rotational joints");
    if (angular > 3) fail_compile("The number of angular dof is greater than 3");

    const Index first = b_.scene().links.size();
    Index prev = P;
    const Index n = link.joint_count;
    for (Index k = 0; k + 1 < n; ++k) {
      ApparentJoint& aj = m_.joints[link.first_joint + k];
      km::LinkDesc d = lower_joint(aj.joint);
      d.joint_frame = joint_frame(pose, aj.joint, anchor);
      d.parent = prev;
      aj.low_joint = b_.scene().joints.size();
      prev = b_.add_link(d);
      pose = Pose{};
      anchor = to_vec(aj.joint.pos);
    }
    ApparentJoint& last = m_.joints[link.first_joint + n - 1];
    km::LinkDesc d = lower_joint(last.joint);
    d.joint_frame = joint_frame(pose, last.joint, anchor);
    d.parent = prev;
    MergeResult::Stay& s = stay(a);
    const Vec3 at = to_vec(last.joint.pos);
    for (MergeGeom& g : s.geoms) g.geom.position = to_vec3f(to_vec(g.geom.position) - at);
    d.inertia = transform_link_inertia(s.inertia, Mat3::Identity(), -at);
    last.low_joint = b_.scene().joints.size();
    const Index R = b_.add_link(d);
    for (const MergeGeom& g : s.geoms) geoms_.lower(g, km::OwnerKind::Link, R);
    results_[a] = {
        BuildResult::Tag::BuiltAsLowLevel, {}, 0, first, b_.scene().links.size() - first};
    build_children(a, R);
  }

  void write_link_frames() {
    m_.link_frames.clear();
    for (Index i = 0; i < m_.links.size(); ++i) {
      const BuildResult& r = results_[i];
      LinkLower ll;
      switch (r.tag) {
        case BuildResult::Tag::Unset:
          fatal("LinkBuildResult is not set");
        case BuildResult::Tag::BuiltAsLowLevel:
          ll.index = r.first;
          ll.num = r.count;
          if (m_.links[i].has_joints) {
            const Vec3 pos = to_vec(last_joint(i).pos);
            if (!(pos.norm() < Real(1e-6))) ll.local = LocalFrame{Mat3::Identity(), -pos};
          } else if (m_.links[i].parent) {
            fatal("assertion failed: link.parent.is_none()");
          }
          break;
        case BuildResult::Tag::BuiltAsMocap:
          ll.ty = LinkLower::Ty::Mocap;
          ll.index = r.first;
          ll.num = 1;
          break;
        case BuildResult::Tag::MergedToWorld:
          ll.index = 0;
          ll.num = 1;
          ll.local = LocalFrame{r.pose.q.toRotationMatrix(), r.pose.t};
          break;
        case BuildResult::Tag::MergedToLink: {
          const LinkLower& d = m_.link_frames.at(r.target);
          ll.ty = d.ty;
          ll.index = d.index;
          ll.num = d.num;
          const Mat3 R = r.pose.q.toRotationMatrix();
          if (d.local) {
            ll.local = LocalFrame{d.local->R * R, d.local->R * r.pose.t + d.local->t};
          } else {
            ll.local = LocalFrame{R, r.pose.t};
          }
          break;
        }
      }
      m_.link_frames.push_back(ll);
    }
  }

  ApparentModel& m_;
  MergeOutput merged_;
  const LoweringInput& in_;
  km::SceneBuilder b_;
  GeomLowering geoms_;
  std::vector<BuildResult> results_;
};

}  // namespace

km::BuiltScene lower_link_tree(ApparentModel& model, MergeOutput merged, const LoweringInput& in) {
  return LinkLowering(model, std::move(merged), in).run();
}

}  // namespace kavelune_hl
