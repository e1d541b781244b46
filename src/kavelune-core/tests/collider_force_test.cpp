#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/testing/fixtures.h"
#include "test_util.h"

using namespace kavelune_core;
using namespace kavelune_core::model;
namespace fx = kavelune_core::testing;

namespace {

AnySet model_with_axis(std::uint64_t axis) {
  BuiltScene b = fx::build_fixture("world");
  b.scene.shape_axis = axis;
  return fx::make_model_set(std::move(b));
}

Collider collider(Shape s, std::array<Real, 4> rot = {0, 0, 0, 1},
                  std::array<Real, 3> t = {0, 0, 0}) {
  Collider c;
  c.shape = s;
  c.rotation = rot;
  c.translation = t;
  return c;
}

}  // namespace

TEST(Collider, OwnerBoxes) {
  const Real s45 = std::sin(std::numbers::pi_v<Real> / 4);
  struct Case {
    const char* name;
    std::uint64_t axis;
    Collider c;
    Vec3 center, half;
  };
  const Case cases[] = {
      {"sphere",
       2,
       collider(Shape::sphere(0.5), {0.1f, 0.2f, 0.3f, 0.927f}, {1, 0, 0}),
       {1, 0, 0},
       {0.5, 0.5, 0.5}},
      {"cylinder z", 2, collider(Shape::cylinder(2, 1)), {0, 0, 0}, {1, 1, 2}},
      {"cylinder y", 1, collider(Shape::cylinder(2, 1)), {0, 0, 0}, {1, 2, 1}},
      {"cylinder x", 0, collider(Shape::cylinder(2, 1)), {0, 0, 0}, {2, 1, 1}},
      {"capsule", 2, collider(Shape::capsule(1, 0.5)), {0, 0, 0}, {0.5, 0.5, 1.5}},
      {"flat capsule", 2, collider(Shape::capsule(0, 0.5)), {0, 0, 0}, {0.5, 0.5, 0.5}},
      {"hull rotated",
       2,
       collider(Shape::asset(ShapeKind::ConvexHull, 0), {0, 0, s45, s45}),
       {-1, 1, 1},
       {1, 1, 1}},
  };
  for (const Case& c : cases) {
    AnySet m = model_with_axis(c.axis);
    m.insert(RuntimeConvexHullIndex{{BoxBounds{{0, 0, 0}, {2, 2, 2}}}});
    const auto box = collider_owner_aabb(c.c, m);
    ASSERT_TRUE(box) << c.name;
    EXPECT_TRUE((box->center - c.center).norm() < 1e-5) << c.name;
    EXPECT_TRUE((box->half_extents - c.half).norm() < 1e-5) << c.name;
  }
  EXPECT_FALSE(collider_owner_aabb(collider(Shape::plane()), model_with_axis(2)));
}

TEST(Collider, FatalTexts) {
  const AnySet m = model_with_axis(2);
  struct Case {
    Collider c;
    const char* text;
  };
  const Case cases[] = {
      {collider(Shape::sphere(0)), "assertion failed: radius > 0.0"},
      {collider(Shape::cylinder(0, 1)), "assertion failed: half_height > 0.0"},
      {collider(Shape::capsule(-1, 1)), "assertion failed: half_height >= 0.0"},
      {collider(Shape::cuboid(1, 0, 1)), "assertion failed: length[1] > 0.0"},
      {collider(Shape::ellipsoid(1, 1, 0)), "Ellipsoid semi-axes must be positive"},
      {collider(Shape::asset(ShapeKind::HField, 0)), "invalid hfield id"},
      {collider(Shape::asset(ShapeKind::ConvexHull, 3)),
       "missing runtime convex hull index for convex hull shape 3"},
      {collider(Shape::asset(ShapeKind::Sdf, 4)),
       "missing runtime SDF octree index for SDF shape 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_text([&] { collider_owner_aabb(c.c, m); }), c.text);
  AnySet with = model_with_axis(2);
  with.insert(RuntimeConvexHullIndex{});
  with.insert(RuntimeSdfOctreeBounds{});
  EXPECT_EQ(fatal_text([&] {
              collider_owner_aabb(collider(Shape::asset(ShapeKind::ConvexHull, 0)), with);
            }),
            "invalid convex hull id 0 in runtime convex hull index");
  EXPECT_EQ(
      fatal_text([&] { collider_owner_aabb(collider(Shape::asset(ShapeKind::Sdf, 2)), with); }),
      "invalid SDF octree id 2 in runtime SDF octree index");
}

TEST(HField, TriangleIndices) {
  const auto idx = HField::triangle_indices(3, 3);
  ASSERT_EQ(idx.size(), 24u);
  EXPECT_EQ(std::vector<std::uint32_t>(idx.begin(), idx.begin() + 6),
            (std::vector<std::uint32_t>{0, 1, 3, 1, 4, 3}));
  EXPECT_TRUE(HField::triangle_indices(3, 1).empty());
  EXPECT_TRUE(HField::triangle_indices(1, 3).empty());
}

namespace {
struct StepWorld {
  AnySet model, data, workspace;
  StepWorld(BuiltScene b, Options o = {})
      : model(fx::make_model_set(std::move(b), o)), data(new_world_data(model)) {}
  const pipeline::ExplicitForceData& build() {
    RunContext ctx{model, data, workspace};
    pipeline::BuildExplicitForce{}.run(ctx);
    return workspace.get<pipeline::ExplicitForceData>();
  }
  void clear() {
    RunContext ctx{model, data, workspace};
    pipeline::ClearAccumulatedForce{}.run(ctx);
  }
};

BuiltScene spring_slide(std::uint8_t mode, ForceDesc limit = {}, Real lower = -INFINITY) {
  SceneBuilder b;
  LinkDesc d = fx::slide_link(0, Vec3::UnitZ(), Vec3::Zero(), fx::box_inertia(1, Vec3(.1, .1, .1)));
  d.spring_damper_mode = mode;
  d.stiffness = 10;
  d.spring_target = 1;
  d.limit_force = limit;
  d.lower = lower;
  b.add_link(d);
  b.build_articulations();
  b.build_dof_link_map();
  return b.finish();
}
}  // namespace

TEST(ExplicitForce, SpringLimitAppliedTermsAndClear) {
  {
    StepWorld w(spring_slide(0));
    w.data.get_mut<data::DynamicsData>().dof_forces[0] = 2;
    const auto& f = w.build();
    EXPECT_EQ(f.forces, std::vector<Real>{10 + 2});  // k (target - q) + applied
    EXPECT_EQ(f.accelerations, std::vector<Real>{0});
  }
  {
    StepWorld w(spring_slide(1));  // acceleration mode: never the force array
    EXPECT_EQ(w.build().accelerations, std::vector<Real>{10});
    EXPECT_EQ(w.workspace.get<pipeline::ExplicitForceData>().forces, std::vector<Real>{0});
  }
  {
    Options o;
    o.disable_constraints = true;
    StepWorld w(spring_slide(0), o);
    w.data.get_mut<data::DynamicsData>().dof_forces[0] = 2;
    EXPECT_EQ(w.build().forces, std::vector<Real>{2});
  }
  {
    // A soft limit without damping is an explicit force: -k (q - lower).
    ForceDesc soft{ForceType::ForceSpring, {100, 0}};
    StepWorld w(spring_slide(2, soft, Real(0.01)));
    EXPECT_NEAR(w.build().forces[0], -100 * (0 - 0.01), 1e-5);
    ForceDesc damped{ForceType::ForceSpring, {100, 5}};
    EXPECT_FALSE(!pipeline::limit_is_explicit(soft));
    EXPECT_FALSE(pipeline::limit_is_explicit(damped));
  }
  {
    StepWorld w(fx::build_fixture("hinge_chain2"));
    auto& dyn = w.data.get_mut<data::DynamicsData>();
    const Vec6 f = Vec6::Constant(1);
    dyn.add_link_force(1, f);
    dyn.add_link_force(1, f);
    EXPECT_EQ(dyn.link_forces[1], Vec6::Constant(2));
    EXPECT_EQ(fatal_text([&] { dyn.add_link_force(3, f); }),
              "index out of bounds: the len is 3 but the index is 3 (link force)");
    dyn.dof_forces[1] = 4;
    w.clear();
    EXPECT_EQ(dyn.link_forces[1], Vec6::Zero());
    EXPECT_FALSE(dyn.changed);
    EXPECT_EQ(dyn.dof_forces[1], 0);
    w.data.remove<data::DynamicsData>();
    EXPECT_EQ(w.build().forces, std::vector<Real>(2, 0));  // no applied terms to add
    EXPECT_EQ(fatal_text([&] { w.clear(); }),
              "Type not found: kavelune_core::data::dynamics::DynamicsData");
  }
}
