#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kavelune-core/model/scene_builder.h"
#include "kavelune-core/testing/fixtures.h"
#include "test_util.h"

using namespace kavelune_core;
using namespace kavelune_core::model;
namespace fx = kavelune_core::testing;

namespace {
constexpr Index N = kNone;
const Real kInf = std::numeric_limits<Real>::infinity();
}  // namespace

TEST(SceneBuilder, BuilderChainLaysOutDofsArticulationsAndMassMatrix) {
  const BuiltScene b = fx::build_fixture("builder_chain");
  const LowPhyScene& s = b.scene;
  EXPECT_EQ(s.num_dof_pos, 11u);
  EXPECT_EQ(s.num_dof_vel, 10u);
  EXPECT_EQ(s.joints[3].dof_pos_index, 6u);  // the T3 joint
  EXPECT_EQ(s.joints[3].dof_vel_index, 5u);
  ASSERT_EQ(s.articulations.size(), 2u);
  const Articulation& a0 = s.articulations[0];
  EXPECT_EQ(a0.link_start, 1u);
  EXPECT_EQ(a0.link_count, 4u);
  EXPECT_EQ(a0.ndof, 8u);
  EXPECT_EQ(a0.dof_parents, (std::vector<Index>{N, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(a0.link_dof_ranges,
            (std::vector<std::pair<Index, Index>>{{0, 1}, {1, 2}, {2, 5}, {5, 8}}));
  EXPECT_EQ(a0.mass_matrix_offset, 0u);
  EXPECT_TRUE(a0.has_acc_damping);
  const Articulation& a1 = s.articulations[1];
  EXPECT_EQ(a1.link_start, 5u);
  EXPECT_EQ(a1.dof_start, 8u);
  EXPECT_EQ(a1.ndof, 2u);
  EXPECT_EQ(a1.mass_matrix_offset, 64u);
  EXPECT_FALSE(a1.has_acc_damping);
  EXPECT_EQ(s.mass_matrix_size, 68u);
  EXPECT_EQ(s.dof_to_link, (std::vector<Index>{1, 2, 3, 3, 3, 4, 4, 4, 5, 6}));
  EXPECT_EQ(s.link_to_articulation, (std::vector<Index>{N, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(s.motion_subspaces.size(), 10u);
  EXPECT_EQ(b.joint_armatures.items.size(), 6u);
  EXPECT_EQ(b.link_inertias.items.size(), 7u);
  EXPECT_EQ(s.dof_acc_dampings, (std::vector<Real>{0, Real(0.25), 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SceneBuilder, ShapesOfSmallScenes) {
  {
    const LowPhyScene s = fx::build_fixture("world").scene;
    EXPECT_TRUE(s.articulations.empty());
    EXPECT_TRUE(s.dof_to_link.empty());
    EXPECT_EQ(s.link_to_articulation, std::vector<Index>{N});
    EXPECT_EQ(s.mass_matrix_size, 0u);
  }
  {
    const BuiltScene b = fx::build_fixture("free_body");
    EXPECT_EQ(b.scene.num_dof_pos, 7u);
    EXPECT_EQ(b.scene.num_dof_vel, 6u);
    ASSERT_EQ(b.scene.articulations.size(), 1u);
    EXPECT_EQ(b.scene.articulations[0].dof_parents, (std::vector<Index>{N, 0, 1, 2, 3, 4}));
    EXPECT_TRUE(b.scene.links[1].is_virtual);
    EXPECT_FALSE(b.scene.links[2].is_virtual);
  }
  {
    const LowPhyScene s = fx::build_fixture("hinge_chain2").scene;
    EXPECT_EQ(s.articulations[0].dof_parents, (std::vector<Index>{N, 0}));
    EXPECT_EQ(s.articulations[0].link_dof_ranges,
              (std::vector<std::pair<Index, Index>>{{0, 1}, {1, 2}}));
  }
  {
    const LowPhyScene s = fx::build_fixture("two_free_bodies").scene;
    ASSERT_EQ(s.articulations.size(), 2u);
    EXPECT_EQ(s.articulations[1].mass_matrix_offset, 36u);
  }
  {
    const LowPhyScene s = fx::build_fixture("humanoid").scene;
    EXPECT_EQ(s.links.size(), 14u);  // the world link and 13 body links
    EXPECT_EQ(s.num_dof_vel, 27u);
    EXPECT_EQ(s.articulations.size(), 1u);
    EXPECT_EQ(s.mass_matrix_size, 27u * 27u);
  }
}

TEST(SceneBuilder, DampingSpringAndLimitRecordsByMode) {
  struct Case {
    const char* name;
    JointKind kind;
    std::uint8_t mode;
    Real lower, upper;
    std::vector<Real> force_dampings, acc_dampings;
    std::size_t springs, dof_limits, spherical_limits;
    bool acc_flag;
  };
  const Case cases[] = {
      {"hinge mode 0", JointKind::Hinge, 0, -kInf, kInf, {0.5}, {0}, 1, 0, 0, false},
      {"hinge mode 1", JointKind::Hinge, 1, -kInf, kInf, {0}, {0.5}, 1, 0, 0, true},
      {"hinge mode 2", JointKind::Hinge, 2, -kInf, kInf, {0}, {0}, 0, 0, 0, false},
      {"R3 ignores mode", JointKind::R3, 0, -kInf, 0.5, {0}, {0, 0, 0}, 0, 0, 1, false},
      {"hinge half-limited", JointKind::Hinge, 2, -kInf, 1, {0}, {0}, 0, 1, 0, false},
      {"T3 never limited", JointKind::T3, 2, -1, 1, {0}, {0, 0, 0}, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SceneBuilder b;
    LinkDesc d;
    d.kind = c.kind;
    d.spring_damper_mode = c.mode;
    d.damping = 0.5;
    d.lower = c.lower;
    d.upper = c.upper;
    b.add_link(d);
    b.build_articulations();
    const LowPhyScene& s = b.scene();
    EXPECT_EQ(s.joint_force_dampings, c.force_dampings) << c.name;
    EXPECT_EQ(s.dof_acc_dampings, c.acc_dampings) << c.name;
    EXPECT_EQ(s.dof_springs.size(), c.springs) << c.name;
    EXPECT_EQ(s.dof_limits.size(), c.dof_limits) << c.name;
    EXPECT_EQ(s.spherical_limits.size(), c.spherical_limits) << c.name;
    EXPECT_EQ(s.joints[0].limit, (c.dof_limits + c.spherical_limits) ? 0 : -1) << c.name;
    EXPECT_EQ(s.articulations[0].has_acc_damping, c.acc_flag) << c.name;
    if (c.spherical_limits) {
      EXPECT_EQ(s.spherical_limits[0].angle, Real(0.5));
    }
  }
  // Links 1(0) 2(1) 3(0) 4(3) make two articulations.
  SceneBuilder b;
  b.add_link(LinkDesc{});
  LinkDesc d;
  d.parent = 1;
  b.add_link(d);
  b.add_link(LinkDesc{});
  d.parent = 3;
  b.add_link(d);
  b.build_articulations();
  EXPECT_EQ(b.scene().link_to_articulation, (std::vector<Index>{N, 0, 0, 1, 1}));
}

TEST(SceneBuilder, FatalTexts) {
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* text;
  };
  auto with_parents = [](std::vector<Index> parents) {
    SceneBuilder b;
    for (Index p : parents) {
      LinkDesc d;
      d.parent = p;
      b.add_link(d);
    }
    b.build_articulations();
  };
  const Case cases[] = {
      {"parent not yet added",
       [&] {
         with_parents({0, 5});
       },
       "Invalid parent link index 5"},
      {"tree out of order",
       [&] {
         with_parents({0, 0, 1});
       },
       "assertion failed: parent >= builder.link_start"},
      {"zero mask",
       [] {
         SceneBuilder b;
         b.add_material({});
         Collider c;
         c.mask = {0, 0};
         b.add_collider(c);
       },
       "collision mask of the collider is all zero. no need add it for collision"},
      {"material out of range",
       [] {
         SceneBuilder b;
         Collider c;
         c.material = 1;
         b.add_material({});
         b.add_collider(c);
       },
       "material_index 1 out of range (1)"},
      {"ordered pair", [] { OrderedPair::make(3, 3); }, "OrderedPair cannot have the same indices"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_text(c.run), c.text) << c.name;
}

TEST(LowPhyScene, ChainsSubtreesPairsAndBallQuaternions) {
  const BuiltScene b = fx::build_fixture("tree");
  std::vector<Index> chain{99};
  collect_link_chain(chain, b.scene, 0);
  EXPECT_TRUE(chain.empty());
  collect_link_chain(chain, b.scene, 1);
  EXPECT_EQ(chain, std::vector<Index>{1});
  collect_link_chain(chain, b.scene, 4);
  EXPECT_EQ(chain, (std::vector<Index>{4, 3, 1}));

  const SubtreeModel sub = SubtreeModel::make(b.scene, b.link_inertias);
  EXPECT_EQ(sub.subtree_masses, (std::vector<Real>{5, 4, 1, 2, 1, 1}));
  EXPECT_EQ(SubtreeModel::make(fx::build_fixture("world").scene, {{LinkInertia{}}}).subtree_masses,
            std::vector<Real>{0});

  EXPECT_EQ(OrderedPair::make(5, 2), (OrderedPair{2, 5}));

  const LowPhyScene fb = fx::build_fixture("free_body").scene;
  struct Case {
    Real w;
    bool ok;
  };
  const Case cases[] = {{Real(1.00005), true}, {Real(1.0002), false}, {NAN, false}};
  for (const Case& c : cases) {
    const std::vector<Real> pos{0, 0, 0, 0, 0, 0, c.w};
    EXPECT_EQ(!validate_ball_quaternions(fb.joints, pos).has_value(), c.ok) << c.w;
  }
  const std::vector<Real> bad{0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(validate_ball_quaternions(fb.joints, bad).value(),
            "The dof pos at index 3 is invalid: [0.0, 0.0, 0.0, 2.0], it should be a normalized "
            "quaternion.");
  EXPECT_EQ(fatal_text([&] { validate_ball_quaternions(fb.joints, std::vector<Real>(5)); }),
            "range end index 7 out of range for slice of length 5");
}
