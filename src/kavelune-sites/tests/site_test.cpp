// Site model and site Jacobians: the Jacobian times the dof velocities is
// the site's velocity from the link's own spatial velocity.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune-sites/builder.h"
#include "kavelune-sites/model.h"
#include "kavelune/step/world_step.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
namespace ks = kavelune_sites;
using kavelune_core::AnySet;
using kavelune_core::Vec3;
using namespace kavelune_hl::testing;

bsd::Site site(std::string name, bsd::Vec3f at) {
  bsd::Site s;
  s.name = std::move(name);
  s.position = at;
  return s;
}

// A free base carrying an arm on a hinge; a site at the arm's tip, one in the
// world.
bsd::World floating_arm() {
  bsd::Link arm = make_link("arm", v3(0.2f, 0, 0), {hinge(v3(0, 1, 0), {}, "h")},
                            {capsule_geom(0.03f, 0.1f, v3(0.1f, 0, 0))});
  arm.sites.push_back(site("tip", v3(0.3f, 0.05f, -0.02f)));
  bsd::World w;
  bsd::Body b;
  b.free = bsd::FreeJoint{"base"};
  b.link = make_link("base", v3(0, 0, 1), {}, {sphere_geom(0.1f)}, {std::move(arm)});
  w.hierarchy.bodies.push_back(std::move(b));
  w.hierarchy.sites.push_back(site("fixed", v3(1, 2, 3)));
  w.hierarchy.sites.push_back(site("tip", v3(0, 0, 0)));  // shadowed by the later "tip"
  return w;
}

TEST(Site, JacobianTimesVelocityIsTheSiteVelocity) {
  auto model = compile_link_tree(floating_arm(), {}, [](kavelune_hl::CompileContext& ctx) {
    return ks::CompileSites{}.build(ctx);
  });
  ASSERT_TRUE(model) << model.error().message();
  const auto& sites = model->get<ks::SiteModel>();
  ASSERT_EQ(sites.sites.size(), 3u);
  const ks::Index tip = *sites.find("tip");
  EXPECT_EQ(tip, 2u);
  EXPECT_EQ(sites.sites[tip].location.tag, 1u);

  AnySet world = km::new_world_data(*model);
  auto& dofs = world.get_mut<kd::DofKinematics>();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  // A tilted base quaternion and random velocities.
  const Eigen::Quaternionf q(Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1, 2, 3).normalized()));
  dofs.dof_pos[3] = q.x(), dofs.dof_pos[4] = q.y(), dofs.dof_pos[5] = q.z(),
  dofs.dof_pos[6] = q.w();
  dofs.dof_pos[7] = 0.4f;
  for (auto& v : dofs.dof_vel) v = u(rng);
  kavelune::forward_world(*model, world);

  const std::vector<ks::Index> chain = ks::dof_vel_indices(*model, tip);
  ASSERT_EQ(chain.size(), 7u);
  const auto& scene = model->get<km::LowPhyScene>();
  const auto& am = model->get<kavelune_hl::ApparentModel>();
  const ks::Index hinge_dof =
      scene.joints.at(am.joints.at(am.joint_names.at("h")).low_joint).dof_vel_index;
  EXPECT_EQ(chain[0], hinge_dof);

  const std::vector<kavelune_core::Real> J = ks::jacobian(*model, world, tip);
  ASSERT_EQ(J.size(), 6u * 7);
  Eigen::Matrix<kavelune_core::Real, 6, 1> jv = Eigen::Matrix<kavelune_core::Real, 6, 1>::Zero();
  for (std::size_t c = 0; c < chain.size(); ++c) {
    for (int r = 0; r < 6; ++r) jv[r] += J[6 * c + r] * dofs.dof_vel[chain[c]];
  }
  // The same from the carrier link's own spatial velocity.
  const ks::Index link = am.links.size() - 1;
  const auto& lower = am.link_frames.at(link);
  const auto& x = world.get<kd::GlobalTransforms>().items.at(lower.carrier());
  const auto& vel = world.get<kd::LinkKinematics>().velocities.at(lower.carrier());
  const auto& p = sites.sites[tip].site.position.c;
  const Vec3 local = lower.transform_point(Vec3(p[0], p[1], p[2]));
  const Vec3 w = vel.head<3>(), v = vel.tail<3>();
  const Vec3 w_world = x.E.transpose() * w;
  const Vec3 v_world = x.E.transpose() * (v + w.cross(local));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(jv[k], w_world[k], 1e-4) << k;
    EXPECT_NEAR(jv[3 + k], v_world[k], 1e-4) << k;
  }

  // A world site moves with nothing.
  const ks::Index fixed = *sites.find("fixed");
  EXPECT_TRUE(ks::dof_vel_indices(*model, fixed).empty());
  EXPECT_TRUE(ks::jacobian(*model, world, fixed).empty());
  const Vec3 pf = ks::site_world_position(*model, world, fixed);
  EXPECT_EQ(pf, Vec3(1, 2, 3));
}

}  // namespace
