#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/testing/fixtures.h"
#include "test_util.h"

using namespace kavelune_core;
using namespace kavelune_core::data;
namespace fx = kavelune_core::testing;

namespace {

struct World {
  AnySet model;
  AnySet data;
  AnySet workspace;
  explicit World(std::string_view fixture) : model(fx::make_model_set(fixture)) {
    data = model::new_world_data(model);
  }
  DofKinematics& dofs() { return data.get_mut<DofKinematics>(); }
  void forward() {
    RunContext ctx{model, data, workspace};
    pipeline::ForwardKinematic{}.run(ctx);
    pipeline::ComputeDofWorldAxes{}.run(ctx);
  }
  const SpatialTransform& pose(std::size_t link) {
    return data.get<GlobalTransforms>().items[link];
  }
};

void expect_vec(const Vec6& v, std::array<Real, 6> e, const char* what) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], e[i], 1e-6) << what << " [" << i << "]";
}

}  // namespace

TEST(ForwardKinematics, TwoHingeChain) {
  World w("hinge_chain2");
  w.dofs().dof_pos = {std::numbers::pi_v<Real> / 2, 0};
  w.dofs().dof_vel = {1, 0};
  w.forward();
  const Vec3 origin = w.pose(2).r;
  EXPECT_NEAR(origin.x(), 1, 1e-6);
  EXPECT_NEAR(origin.y(), 1, 1e-6);
  EXPECT_NEAR(origin.z(), 0, 1e-6);
  const auto& lk = w.data.get<LinkKinematics>();
  expect_vec(lk.velocities[2], {0, 0, 1, 0, 1, 0}, "velocity");
  expect_vec(lk.joint_velocities[2], {0, 0, 0, 0, 0, 0}, "joint velocity");
  // The positions-only pass agrees, and recycles its buffer.
  auto& pool = kavel_utils::object_pool_slot();
  const SpatialTransform* first;
  {
    auto poses = forward_kinematics(w.model.get<model::LowPhyScene>(), w.dofs().dof_pos, pool);
    EXPECT_TRUE(poses->at(2).r.isApprox(origin));
    first = poses->data();
  }
  auto again = forward_kinematics(w.model.get<model::LowPhyScene>(), w.dofs().dof_pos, pool);
  EXPECT_EQ(again->data(), first);
}

TEST(ForwardKinematics, HingeFrameR3AndDofAxes) {
  {
    World w("hinge");  // about z, frame at (1, 2, 3)
    w.dofs().dof_pos = {0.5};
    w.dofs().dof_vel = {2};
    w.forward();
    const Mat3& E = w.pose(1).E;
    const Real c = std::cos(Real(0.5)), s = std::sin(Real(0.5));
    const Real expected[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(E.data()[i], expected[i], 1e-6);
    EXPECT_TRUE(w.pose(1).r.isApprox(Vec3(1, 2, 3)));
    expect_vec(w.data.get<LinkKinematics>().velocities[1], {0, 0, 2, 0, 0, 0}, "velocity");
  }
  {
    model::SceneBuilder b;
    b.add_link(fx::hinge_link(0, Vec3::UnitZ(), Vec3(1, 0, 0), std::nullopt));
    b.build_articulations();
    b.build_dof_link_map();
    World w("world");
    w.model = fx::make_model_set(b.finish());
    w.data = model::new_world_data(w.model);
    w.forward();
    const auto& axes = w.data.get<DofWorldAxes>().axes;
    ASSERT_EQ(axes.size(), 6u);
    expect_vec(Vec6(axes.data()), {0, 0, 1, 0, -1, 0}, "axis");
  }
  {
    World w("free_body");
    w.dofs().dof_pos = {0, 0, 0, Real(0.2), Real(0.4), Real(-0.6), Real(1.1)};
    w.forward();
    const Mat3& E = w.pose(2).E;  // homogeneous form, not normalised
    EXPECT_NEAR(E(0, 0), 0.73, 1e-5);
    EXPECT_NEAR(E(1, 0), 1.48, 1e-5);
    EXPECT_NEAR(E(2, 0), 0.64, 1e-5);
  }
  {
    World w("free_body");  // default positions: identity poses
    w.forward();
    EXPECT_TRUE(w.pose(1).E.isIdentity());
    EXPECT_TRUE(w.pose(2).E.isIdentity());
  }
  {
    World w("world");
    w.forward();
    EXPECT_TRUE(w.data.get<DofWorldAxes>().axes.empty());
  }
}

TEST(ForwardKinematics, WriteRangeAndMissingParent) {
  std::vector<Real> a{1, 2, 3, 4};
  const std::vector<Real> three{7, 8, 9};
  EXPECT_EQ(fatal_text([&] { write_f32_range(a, 2, three); }),
            "range end index 5 out of range for slice of length 4");
  EXPECT_EQ(a, (std::vector<Real>{1, 2, 3, 4}));
  write_f32_range(a, 1, three);
  EXPECT_EQ(a, (std::vector<Real>{1, 7, 8, 9}));

  World w("hinge_chain2");
  auto& scene = const_cast<model::LowPhyScene&>(w.model.get<model::LowPhyScene>());
  scene.links[2].parent.reset();
  EXPECT_EQ(fatal_text([&] { w.forward(); }), "The non-root link must have a parent");
}

TEST(CoreSets, ModelSetWorldDataAndUids) {
  const AnySet a = model::build_core_model_set();
  const AnySet b = model::build_core_model_set();
  EXPECT_EQ(a.len(), 5u);
  const auto ua = a.get<model::ModelUid>().value, ub = b.get<model::ModelUid>().value;
  EXPECT_EQ(ub - ua, 6u);  // nothing else draws on this thread in between
  EXPECT_NE(model::clone_model_set(a).get<model::ModelUid>().value, ua);
  EXPECT_FALSE(a.get<model::ConstraintsReportModel>().enabled);

  auto names = [](const auto& set) {
    std::vector<std::string_view> out;
    for (const auto& p : set.plugins) out.push_back(p->name());
    return out;
  };
  using V = std::vector<std::string_view>;
  EXPECT_EQ(names(a.get<pipeline::ConstraintPluginSet>()), (V{"joint_friction", "joint_limit"}));
  EXPECT_EQ(names(a.get<pipeline::ExplicitForcePluginSet>()),
            (V{"joint_spring_damper", "joint_limit"}));
  EXPECT_EQ(names(a.get<pipeline::ImplicitDampingPluginSet>()), (V{"joint_damping"}));

  AnySet m2 = model::build_core_model_set();
  EXPECT_EQ(fatal_text([&] { m2.insert(model::ConstraintsReportModel{}); }),
            "data already exists kavelune_core::pipeline::constraints::ConstraintsReportModel");
  EXPECT_EQ(fatal_text([&] { model::new_world_data(m2); }),
            "Data not found: kavelune_core::model::scene::LowPhyScene");
  EXPECT_EQ(fatal_text([&] { a.get<pipeline::ConstraintPluginSet>().plugins[0]->enabled(a); }),
            "Data not found: kavelune_core::model::options::Options");

  const AnySet fb = fx::make_model_set("free_body");
  const AnySet world = model::new_world_data(fb);
  EXPECT_EQ(world.get<DofKinematics>().dof_pos, (std::vector<Real>{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(world.get<DofKinematics>().dof_vel, std::vector<Real>(6, 0));
  EXPECT_EQ(world.get<GlobalTransforms>().items.size(), 3u);
}
