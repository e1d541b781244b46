// Kinematic chains, link poses and per-world inertia overrides.

#include <gtest/gtest.h>

#include <cmath>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/chain.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune_hl {
namespace {

namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavelune_core::AnySet;
using namespace kavelune_hl::testing;

bsd::World one_body(bsd::Link link, bool free = false, bool mocap = false) {
  bsd::World w;
  bsd::Body b;
  b.link = std::move(link);
  if (free) b.free = bsd::FreeJoint{"free"};
  b.mocap = mocap;
  w.hierarchy.bodies.push_back(std::move(b));
  return w;
}

AnySet compile(const bsd::World& w) {
  auto m = compile_link_tree(w);
  if (!m) ADD_FAILURE() << m.error().message();
  return std::move(*m);
}

// A world at positions q with poses and dof axes computed.
AnySet world_at(const AnySet& m, const std::vector<Real>& q) {
  AnySet w = km::new_world_data(m);
  const auto& scene = m.get<km::LowPhyScene>();
  auto& dofs = w.get_mut<kd::DofKinematics>();
  dofs.dof_pos = q;
  kd::forward_kinematics_chain(scene, w.get_mut<kd::LinkKinematics>(),
                               w.get_mut<kd::GlobalTransforms>(), dofs);
  kd::DofWorldAxes axes;
  kd::compute_dof_world_axes(scene, w.get<kd::GlobalTransforms>().items, axes);
  if (auto* own = w.try_get_mut<kd::DofWorldAxes>()) {
    *own = std::move(axes);
  } else {
    w.insert(std::move(axes));
  }
  return w;
}

bsd::Link arm_link(const char* name, bsd::Vec3f at, bsd::Vec3f axis,
                   std::vector<bsd::Link> children = {}) {
  return make_link(name, at, {hinge(axis, {}, std::string(name) + "_j")}, {sphere_geom(0.05f)},
                   std::move(children));
}

TEST(Chain, PlanarTwoLinkArmJacobian) {
  const AnySet m =
      compile(one_body(arm_link("a", {}, v3(0, 0, 1), {arm_link("b", v3(1, 0, 0), v3(0, 0, 1))})));
  auto chain = Chain::create(m, "b", std::nullopt, Pose{Quat::Identity(), Vec3(1, 0, 0)});
  ASSERT_TRUE(chain) << chain.error().to_string();
  EXPECT_EQ(chain->links, (std::vector<Index>{1, 2}));
  const Real t1 = 0.3f, t2 = 0.7f;
  const AnySet w = world_at(m, {t1, t2});
  const Vec3 p2(std::cos(t1), std::sin(t1), 0);
  const Vec3 tip = p2 + Vec3(std::cos(t1 + t2), std::sin(t1 + t2), 0);
  EXPECT_LT((chain->tip_pose(m, w).t - tip).norm(), 1e-5);
  Jacobian J;
  chain->tip_jacobian(m, w, J);
  ASSERT_EQ(J.cols, 2u);
  const Vec3 z = Vec3::UnitZ();
  const Vec3 c0 = z.cross(tip), c1 = z.cross(tip - p2);
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(J(r, 0), z[r], 1e-5);
    EXPECT_NEAR(J(r, 1), z[r], 1e-5);
    EXPECT_NEAR(J(3 + r, 0), c0[r], 1e-5);
    EXPECT_NEAR(J(3 + r, 1), c1[r], 1e-5);
  }
}

TEST(Chain, SevenDofJacobianMatchesFiniteDifferences) {
  const bsd::Vec3f axes[] = {v3(0, 0, 1), v3(0, 1, 0), v3(1, 0, 0), v3(0, 1, 0),
                             v3(0, 0, 1), v3(0, 1, 0), v3(1, 0, 0)};
  bsd::Link tip = arm_link("l6", v3(0, 0.1f, 0.3f), axes[6]);
  for (int i = 5; i >= 0; --i) {
    tip = arm_link(("l" + std::to_string(i)).c_str(), i == 0 ? v3(0, 0, 0) : v3(0.1f, 0, 0.3f),
                   axes[i], {tip});
  }
  const AnySet m = compile(one_body(tip));
  auto chain = Chain::create(m, "l6", "l0", Pose{Quat::Identity(), Vec3(0, 0, 0.2f)});
  ASSERT_TRUE(chain) << chain.error().to_string();
  ASSERT_EQ(chain->dof_vel_indices.size(), 7u);
  const std::vector<Real> q{0.1f, -0.4f, 0.3f, 0.8f, -0.2f, 0.5f, 0.25f};
  Jacobian J;
  chain->tip_jacobian(m, world_at(m, q), J);
  const Real eps = 1e-2f;
  for (std::size_t k = 0; k < 7; ++k) {
    std::vector<Real> hi = q, lo = q;
    hi[k] += eps;
    lo[k] -= eps;
    const Pose ph = chain->tip_pose(m, world_at(m, hi));
    const Pose pl = chain->tip_pose(m, world_at(m, lo));
    const Vec3 dv = (ph.t - pl.t) / (2 * eps);
    const Eigen::AngleAxis<Real> rot(ph.q * pl.q.conjugate());
    const Vec3 dw = rot.axis() * rot.angle() / (2 * eps);
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(J(r, k), dw[r], 2e-3) << "dof " << k;
      EXPECT_NEAR(J(3 + r, k), dv[r], 2e-3) << "dof " << k;
    }
  }
}

TEST(Chain, RefusedChains) {
  bsd::Link elbow = make_link("e", v3(0, 0, 1), {ball({}, "elbow")}, {sphere_geom(0.05f)});
  const AnySet m = compile(one_body(arm_link(
      "root", {}, v3(0, 0, 1),
      {arm_link("a", v3(1, 0, 0), v3(0, 0, 1)), arm_link("b", v3(0, 1, 0), v3(0, 0, 1)), elbow})));
  const AnySet free = compile(one_body(make_link("base", {}, {}, {sphere_geom(0.1f)}), true));
  const struct {
    const AnySet& model;
    const char* end;
    std::optional<std::string_view> start;
    const char* text;
  } cases[] = {
      {m, "b", "a", "Invalid chain structure: start link 'a' is not a parent of end link 'b'"},
      {m, "e", std::nullopt,
       "Unsupported: Chain does not support joint with more than 1 DoF: Some(\"elbow\")"},
      {m, "x", std::nullopt, "Link with name 'x' not found in the model."},
      {m, "b", "y", "Link with name 'y' not found in the model."},
      {free, "base", std::nullopt,
       "Unsupported: Chain does not support joint with more than 1 DoF: Some(\"free\")"},
  };
  for (const auto& c : cases) {
    auto r = Chain::create(c.model, c.end, c.start);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.text);
  }
  bsd::World with_mocap = one_body(make_link("arm", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)}));
  bsd::Body mocap;
  mocap.link = make_link("m", {}, {}, {sphere_geom(0.1f)});
  mocap.mocap = true;
  with_mocap.hierarchy.bodies.push_back(mocap);
  const AnySet mm = compile(with_mocap);
  EXPECT_EQ(Chain::create(mm, "m").error().to_string(), "end link must be a link");
  // One link, start = end: its own joint only; the fingerprint is stable.
  auto self = Chain::create(m, "a", "a");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->links.size(), 1u);
  EXPECT_EQ(self->fingerprint, Chain::create(m, "a", "a")->fingerprint);
  EXPECT_NE(self->fingerprint, Chain::create(m, "b", "b")->fingerprint);
}

TEST(LinkPose, ChildrenInSceneOrder) {
  const AnySet m = compile(one_body(arm_link(
      "root", {}, v3(0, 0, 1),
      {arm_link("a", v3(1, 0, 0), v3(0, 0, 1)), arm_link("b", v3(0, 1, 0), v3(0, 0, 1))})));
  LinkChildren it{Link::of(m, 0)};
  std::vector<Index> seen;
  while (auto c = it.next()) seen.push_back(c->index);
  EXPECT_EQ(seen, (std::vector<Index>{1, 2}));
  // A copy of the model set holds its own, equal high-level model.
  const AnySet copy = km::clone_model_set(m);
  EXPECT_NE(&copy.get<ApparentModel>(), &m.get<ApparentModel>());
  EXPECT_EQ(copy.get<ApparentModel>().link_names, m.get<ApparentModel>().link_names);
  EXPECT_EQ(copy.get<ApparentLinkInertias>().items.size(), 3u);
}

TEST(LinkOverride, MassChangesTheCarrierByTheDifference) {
  bsd::Link child = make_link("c", v3(0.5f, 0, 0), {}, {});
  child.inertial = {v3(0.1f, 0, 0), {}, 1.0f, v3(0.01f, 0.01f, 0.01f)};
  bsd::Link arm = make_link("arm", {}, {hinge(v3(0, 0, 1))}, {}, {child});
  arm.inertial = {v3(0, 0, -0.5f), {}, 1.0f, v3(0.02f, 0.02f, 0.01f)};
  const AnySet m = compile(one_body(arm));
  AnySet w = km::new_world_data(m);
  const km::LinkInertia before = m.get<km::LinkInertias>().items[1];

  const Link l = Link::of(m, 0);
  ASSERT_TRUE(l.set_mass_override(2, w));
  const km::LinkInertia after = w.get<km::LinkInertias>().items[1];
  EXPECT_FLOAT_EQ(after.mass - before.mass, 1);
  const auto& apparent = w.get<ApparentLinkInertias>().items[0];
  EXPECT_LT((link_center_of_mass(apparent) - Vec3(0, 0, -0.5f)).norm(), 1e-6);
  // The merged child's contribution is untouched; its own override moves
  // through its frame: +1 mass at (0.6, 0, 0) in the carrier.
  ASSERT_TRUE(Link::of(m, 1).set_mass_override(2, w));
  const km::LinkInertia both = w.get<km::LinkInertias>().items[1];
  EXPECT_FLOAT_EQ(both.mass - after.mass, 1);
  EXPECT_NEAR(both.h[0] - after.h[0], 0.6, 1e-5);
  // The model is never written.
  EXPECT_EQ(m.get<km::LinkInertias>().items[1].mass, before.mass);
}

TEST(LinkOverride, RefusalsLeaveNoCopies) {
  bsd::World w0 = one_body(make_link("arm", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)}));
  bsd::Body mocap;
  mocap.link = make_link("m", {}, {}, {sphere_geom(0.1f)});
  mocap.mocap = true;
  bsd::Body fixed;
  fixed.link = make_link("f", {}, {}, {sphere_geom(0.1f)});
  w0.hierarchy.bodies.push_back(mocap);
  w0.hierarchy.bodies.push_back(fixed);
  const AnySet m = compile(w0);
  AnySet w = km::new_world_data(m);
  EXPECT_FALSE(Link::of(m, 0).set_inertia_override({1, 1, 1, 2, 0, 0}, w));
  EXPECT_FALSE(Link::of(m, 0).set_inertia_override({1, 1, 3, 0, 0, 0}, w));
  EXPECT_FALSE(
      Link::of(m, 0).set_principal_inertia_override(Vec3(1, 1, 2.1f), Quat::Identity(), w));
  for (Real bad : {Real(0), Real(-1), std::numeric_limits<Real>::infinity(),
                   std::numeric_limits<Real>::quiet_NaN()}) {
    EXPECT_FALSE(Link::of(m, 0).set_mass_override(bad, w));
  }
  EXPECT_FALSE(Link::of(m, 1).set_mass_override(2, w));  // mocap
  EXPECT_FALSE(Link::of(m, 2).set_mass_override(2, w));  // fixed to the world
  EXPECT_FALSE(w.contains<km::LinkInertias>());
  EXPECT_FALSE(w.contains<ApparentLinkInertias>());
  EXPECT_TRUE(Link::of(m, 0).set_inertia_override({1, 1, 2, 0, 0, 0}, w));
  EXPECT_TRUE(w.contains<km::LinkInertias>());
  EXPECT_THROW(Link::of(m, 0).set_pose_unchecked(w, Quat::Identity(), Vec3::Zero()),
               kavel_utils::Fatal);
}

TEST(LinkPose, MocapAndMergedLinks) {
  bsd::World w0 = one_body(make_link("arm", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)},
                                     {make_link("tip", v3(1, 0, 0), {}, {})}));
  bsd::Body mocap;
  mocap.link = make_link("m", v3(0, 0, 2), {}, {sphere_geom(0.1f)});
  mocap.mocap = true;
  w0.hierarchy.bodies.push_back(mocap);
  const AnySet m = compile(w0);
  AnySet w = world_at(m, {0});
  const Link mo = Link::of(m, 2);
  mo.set_pose_unchecked(w, Quat::Identity(), Vec3(0, 0, 3));
  const auto& items = w.get<kd::GlobalTransforms>().items;
  EXPECT_LT((mo.pose_from_transforms(items).t - Vec3(0, 0, 3)).norm(), 1e-6);
  EXPECT_EQ(mo.world_velocity(w), (std::array<Real, 6>{}));
  // The merged tip spins with the arm: its velocity is w x (R t).
  auto& kin = w.get_mut<kd::LinkKinematics>();
  kin.velocities[1] << 0, 0, 2, 0, 0, 0;
  const auto v = Link::of(m, 1).world_velocity(w);
  EXPECT_NEAR(v[2], 2, 1e-6);
  EXPECT_NEAR(v[4], 2, 1e-6);
}

}  // namespace
}  // namespace kavelune_hl
