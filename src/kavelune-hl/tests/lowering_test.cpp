// Lowering of small Worlds: low-level links, frames, coordinates and the
// scene faults of joint combinations.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/inertia.h"
#include "kavelune-hl/pipeline/link_transforms.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune_hl {
namespace {

namespace km = kavelune_core::model;
using namespace kavelune_hl::testing;
constexpr float kPi = std::numbers::pi_v<float>;

bsd::World world_of(std::vector<bsd::Body> bodies, std::vector<bsd::Geometry> statics = {}) {
  bsd::World w;
  w.hierarchy.bodies = std::move(bodies);
  w.hierarchy.geoms = std::move(statics);
  return w;
}

bsd::Body body_of(bsd::Link link, bool free = false, bool mocap = false) {
  bsd::Body b;
  b.link = std::move(link);
  if (free) b.free = bsd::FreeJoint{"free"};
  b.mocap = mocap;
  return b;
}

kavelune_core::AnySet compile(const bsd::World& w) {
  auto m = compile_link_tree(w);
  if (!m) ADD_FAILURE() << m.error().message();
  return std::move(*m);
}

std::vector<RigidTransform> transforms_at(const kavelune_core::AnySet& m,
                                          std::vector<Real> dof_pos) {
  kavel_utils::WorkspacePool pool;
  auto t = apparent_link_transforms(m, dof_pos, pool);
  return *t;
}

void expect_near(const Vec3& a, const Vec3& b, Real tol = 1e-5) {
  EXPECT_LT((a - b).norm(), tol) << a.transpose() << " vs " << b.transpose();
}

TEST(Lowering, HingeAwayFromTheLinkOrigin) {
  bsd::Link l =
      make_link("l", v3(0, 0, 1), {hinge(v3(0, 1, 0), v3(0, 0, 0.1f))}, {sphere_geom(0.05f)});
  const auto m = compile(world_of({body_of(l)}));
  const auto& scene = m.get<km::LowPhyScene>();
  const auto& am = m.get<ApparentModel>();
  ASSERT_EQ(scene.links.size(), 2u);
  expect_near(scene.links[1].joint_frame.r, Vec3(0, 0, 1.1f));
  ASSERT_TRUE(am.link_frames[0].local.has_value());
  expect_near(am.link_frames[0].local->t, Vec3(0, 0, -0.1f));
  // The collider follows the link frame: 0.1 below the joint.
  const auto& c = scene.colliders.at(0);
  expect_near(Vec3(c.translation[0], c.translation[1], c.translation[2]), Vec3(0, 0, -0.1f));
  // At q = pi/2 the link has turned about the anchor (0, 0, 1.1).
  const auto t = transforms_at(m, {kPi / 2});
  expect_near(t[0].t, Vec3(-0.1f, 0, 1.1f));
  expect_near(t[0].R * Vec3::UnitZ(), Vec3::UnitX());
}

TEST(Lowering, ThreeHingesOnOneLink) {
  bsd::Link l =
      make_link("l", v3(0, 0, 0), {hinge(v3(1, 0, 0)), hinge(v3(0, 1, 0)), hinge(v3(0, 0, 1))},
                {sphere_geom(0.1f)});
  const auto m = compile(world_of({body_of(l)}));
  const auto& scene = m.get<km::LowPhyScene>();
  const auto& inertias = m.get<km::LinkInertias>().items;
  ASSERT_EQ(scene.links.size(), 4u);
  EXPECT_EQ(inertias[1].mass, 0);
  EXPECT_EQ(inertias[2].mass, 0);
  EXPECT_GT(inertias[3].mass, 0);
  EXPECT_TRUE(scene.links[1].colliders.empty());
  EXPECT_TRUE(scene.links[2].colliders.empty());
  EXPECT_EQ(scene.links[3].colliders.size(), 1u);
  const LinkLower& ll = m.get<ApparentModel>().link_frames[0];
  EXPECT_EQ(ll.index, 1u);
  EXPECT_EQ(ll.num, 3u);
  const auto& joints = m.get<ApparentModel>().joints;
  EXPECT_EQ(joints[0].low_joint, 0u);
  EXPECT_EQ(joints[2].low_joint, 2u);
}

TEST(Lowering, FloatingBodyIsATranslationAndARotationLink) {
  bsd::Link l = make_link("base", v3(1, 2, 3), {}, {sphere_geom(0.1f)});
  const auto m = compile(world_of({body_of(l, true)}));
  const auto& scene = m.get<km::LowPhyScene>();
  ASSERT_EQ(scene.links.size(), 3u);
  EXPECT_EQ(scene.num_dof_pos, 7u);
  EXPECT_EQ(scene.num_dof_vel, 6u);
  EXPECT_EQ(scene.joints[0].kind, km::JointKind::T3);
  EXPECT_EQ(scene.joints[1].kind, km::JointKind::R3);
  const LinkLower& ll = m.get<ApparentModel>().link_frames[0];
  EXPECT_EQ(ll.index, 1u);
  EXPECT_EQ(ll.num, 2u);
  EXPECT_FALSE(ll.local.has_value());
  EXPECT_EQ(m.get<ApparentModel>().floating_bases[0].low_joint, 0u);
}

TEST(Lowering, ReferencePositionsSitAtTheModelledPose) {
  // A hinge with ref pi/2 and a slide whose axis is not of unit length: at
  // their reference values both links are where the scene put them.
  bsd::Joint h = hinge(v3(0, 0, 1), v3(0.2f, 0, 0));
  h.ref_ = kPi / 2;
  bsd::Joint s = slide(v3(2, 0, 0));
  s.ref_ = 0.3f;
  bsd::Link child = make_link("c", v3(0, 1, 0), {s}, {sphere_geom(0.05f)});
  bsd::Link l = make_link("l", v3(0, 0, 1), {h}, {sphere_geom(0.05f)}, {child});
  const auto m = compile(world_of({body_of(l)}));
  const auto t = transforms_at(m, {kPi / 2, 0.3f});
  expect_near(t[0].t, Vec3(0, 0, 1));
  EXPECT_LT((t[0].R - Mat3::Identity()).norm(), 1e-5);
  expect_near(t[1].t, Vec3(0, 1, 1));
  // The slide moves by its unit axis: 0.1 further along x at 0.4.
  expect_near(transforms_at(m, {kPi / 2, 0.4f})[1].t, Vec3(0.1f, 1, 1));
}

TEST(Lowering, SceneFaultsAreCompileErrors) {
  auto two = [](std::vector<bsd::Joint> joints) {
    return world_of({body_of(make_link("l", {}, std::move(joints), {sphere_geom(0.1f)}))});
  };
  bsd::Link mocap_base = make_link("m", {}, {}, {sphere_geom(0.1f)},
                                   {make_link("c", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)})});
  bsd::Link free_with_joint = make_link("base", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)});
  struct {
    bsd::World world;
    const char* text;
  } cases[] = {
      {two({ball(), hinge(v3(0, 0, 1))}),
       "Spherical joint can not be combined with other rotational joints"},
      {two({hinge(v3(1, 0, 0)), hinge(v3(0, 1, 0)), hinge(v3(0, 0, 1)), hinge(v3(1, 0, 0))}),
       "The number of angular dof is greater than 3"},
      {world_of({body_of(mocap_base, false, true)}), "Mocap link should not have children"},
      {two({hinge(v3(0, 0, 0), {}, "bent")}),
       "Joint \"bent\" has an axis of zero or non-finite length"},
      {world_of({body_of(free_with_joint, true)}),
       "Free body should not have joints in the base link: link \"base\""},
      {world_of(
           {body_of(make_link("l", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)}), false, true)}),
       "assertion failed: !body.mocap"},
      {world_of({body_of(make_link("l", {}, {}, {})), body_of(make_link("l", {}, {}, {}))}),
       "Duplicate link id 'l'"},
      {world_of({}, {sphere_geom(1), sphere_geom(1)}), "Duplicate geom name 'g' "},
  };
  for (auto& c : cases) {
    for (auto& g : c.world.hierarchy.geoms) g.name = std::string("g");
    auto r = compile_link_tree(c.world);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
  }
}

TEST(Lowering, BallAndSlidesAreAccepted) {
  const auto m = compile(world_of({body_of(
      make_link("l", {}, {ball(), slide(v3(1, 0, 0)), slide(v3(0, 1, 0))}, {sphere_geom(0.1f)}))}));
  EXPECT_EQ(m.get<km::LowPhyScene>().num_dof_pos, 6u);
}

TEST(Lowering, FixedChildOfAFixedBodyStartsAtItsWorldPose) {
  bsd::Link child = make_link("c", v3(0, 0, 1), {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f)});
  bsd::Link base = make_link("b", v3(1, 0, 0), {}, {}, {child});
  const auto m = compile(world_of({body_of(base)}));
  const auto& scene = m.get<km::LowPhyScene>();
  ASSERT_EQ(scene.links.size(), 2u);
  EXPECT_EQ(scene.links[1].parent, 0u);
  expect_near(scene.links[1].joint_frame.r, Vec3(1, 0, 1));
}

TEST(Lowering, NoBodiesLeavesTheStaticGeomsOnTheWorldLink) {
  const auto m = compile(world_of({}, {plane_geom(), sphere_geom(1, v3(0, 0, 2))}));
  const auto& scene = m.get<km::LowPhyScene>();
  EXPECT_EQ(scene.links.size(), 1u);
  EXPECT_EQ(scene.links[0].colliders.size(), 2u);
  EXPECT_EQ(m.get<km::PhysMaterials>().items.size(), 2u);
  EXPECT_EQ(m.get<ApparentModel>().collider_geoms, (std::vector<Index>{0, 1}));
}

}  // namespace
}  // namespace kavelune_hl
