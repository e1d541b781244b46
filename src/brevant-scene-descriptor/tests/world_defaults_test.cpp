// Reading an empty document gives the defaults of every record, field by field.
#include <gtest/gtest.h>

#include <cmath>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

TEST(WorldDefaults, EmptyMapIsTheDefaultWorld) {
  auto r = parse_world_json("{}");
  ASSERT_TRUE(r) << r.error().text();
  const World& w = *r;
  EXPECT_EQ(w, World{});

  EXPECT_EQ(w.name, "");
  EXPECT_TRUE(w.assets.meshes.empty() && w.assets.materials.empty() && w.assets.textures.empty() &&
              w.assets.hfields.empty() && w.assets.gaussian_clouds.empty());
  EXPECT_FALSE(w.assets.skybox);
  EXPECT_TRUE(w.hierarchy.bodies.empty() && w.hierarchy.geoms.empty());
  EXPECT_TRUE(w.actuators.empty() && w.keyframes.empty());
  EXPECT_TRUE(w.equality_constraint_set.connects.empty() &&
              w.equality_constraint_set.welds.empty() && w.equality_constraint_set.joints.empty());
  EXPECT_TRUE(w.collision_ignores.link_pairs.empty());
  EXPECT_FALSE(w.source_path);

  EXPECT_FALSE(w.free_camera.orthographic);
  EXPECT_EQ(w.free_camera.fovy, 45.0f);
  EXPECT_EQ(w.free_camera.azimuth, 90.0f);
  EXPECT_EQ(w.free_camera.elevation, -45.0f);

  const SimulateOption& s = w.simulate_option;
  EXPECT_EQ(s.timestep, 0.01f);
  EXPECT_FALSE(s.gravity);
  EXPECT_EQ(s.constraint_solver_iterations, 100u);
  EXPECT_EQ(s.constraint_solver_tolerance, 0.001f);
  EXPECT_EQ(s.friction_model, 2u);
  EXPECT_EQ(s.solver_type, SolverType::PGS);
  EXPECT_FALSE(s.disable_constraints || s.disable_contacts || s.disable_actuators ||
               s.disable_frictionloss || s.disable_equality || s.disable_limit ||
               s.disable_damping || s.disable_gravity);
  EXPECT_TRUE(s.safty_damping_clamp);
  EXPECT_FALSE(s.override_contact_force || s.override_friction || s.override_contact_margin);
  EXPECT_EQ(s.sdf_iterations, 10u);
  EXPECT_EQ(s.sdf_initpoints, 40u);
  EXPECT_EQ(s.runtime_max_convex_hulls_per_mesh, 64u);
  const CoACDConfig& c = s.coacd_strategy;
  EXPECT_EQ(c.threshold, 0.1);
  EXPECT_EQ(c.max_convex_hull, 64);
  EXPECT_EQ(c.preprocess_mode, CoACDPreprocessMode::Auto);
  EXPECT_EQ(c.prep_resolution, 50);
  EXPECT_EQ(c.sample_resolution, 2000);
  EXPECT_EQ(c.mcts_nodes, 20);
  EXPECT_EQ(c.mcts_iteration, 5);
  EXPECT_EQ(c.mcts_max_depth, 1);
  EXPECT_FALSE(c.pca || c.merge || c.decimate || c.extrude || c.real_metric);
  EXPECT_EQ(c.max_ch_vertex, 256);
  EXPECT_EQ(c.extrude_margin, 0.01);
  EXPECT_EQ(c.apx_mode, CoACDApxMode::Ch);
  EXPECT_EQ(c.seed, 0u);

  const Visual& v = w.visual;
  EXPECT_EQ(v.ambient_light.brightness, 2000.0f);
  EXPECT_EQ(v.head_light.luminous_power, 1000.0f);
  EXPECT_EQ(v.fog_end, 5000.0f);
  EXPECT_EQ(v.fog_start, 5000.0f);
  EXPECT_EQ(v.fog_color, (Color{{0.75f, 0.75f, 0.75f, 1.0f}}));
  EXPECT_EQ(v.z_near, 0.01f);
  EXPECT_EQ(v.z_far, 50.0f);
  EXPECT_EQ(v.dir_shadow_size, 1024u);
  EXPECT_EQ(v.point_shadow_size, 512u);
  EXPECT_FALSE(v.haze);
  EXPECT_FALSE(v.ssao || v.oit || v.ssgi.active);
  EXPECT_EQ(v.ssgi.resolution_scale, 2u);
  EXPECT_EQ(v.ssgi.r_ray_count, 64u);
  EXPECT_EQ(v.env_map_intensity, 1000.0f);
  EXPECT_EQ(v.bv_color, (Color{{0.0f, 1.0f, 0.0f, 0.5f}}));
  EXPECT_EQ(v.tonemapping.method, ToneMappingMethod::None_);
  EXPECT_EQ(v.sensor.lidar_point_cloud.point_size_px, 3.0f);
  EXPECT_EQ(v.sensor.lidar_point_cloud.max_color_distance, 50.0f);

  EXPECT_TRUE(w.sensors.lidar.empty() && w.tendon_set.joint_tendons.empty());
  EXPECT_FALSE(w.statistic.extent || w.statistic.center);
  EXPECT_TRUE(w.extension.plugins.empty());
  EXPECT_EQ(w.compile_options.shape_fit, ShapeFit::InertiaBox);
}

TEST(WorldDefaults, EmptyRecordsTakeTheirDefaults) {
  auto link = read_json<Link>("{}");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->local_rotation, Quatf{});
  EXPECT_EQ(*link, Link{});

  auto joint = read_json<Joint>(R"({"type_": "Slide"})");
  ASSERT_TRUE(joint);
  EXPECT_EQ(joint->type_, JointType::Slide);
  EXPECT_EQ(joint->axis, Vec3f{});
  EXPECT_TRUE(std::isinf(joint->pos_limit.lower) && joint->pos_limit.lower < 0);
  EXPECT_TRUE(std::isinf(joint->pos_limit.upper) && joint->pos_limit.upper > 0);
  auto* spring = std::get_if<ConstraintForceModel::AccelerationSpring>(&joint->limit_force.value);
  ASSERT_NE(spring, nullptr);
  EXPECT_EQ(spring->value, (StiffnessDamping{2500.0f, 100.0f}));
  EXPECT_EQ(joint->friction_damping, (ImpedanceDamping{100.0f, 0.0f}));

  auto geom = read_json<Geometry>("{}");
  ASSERT_TRUE(geom);
  EXPECT_EQ(geom->shape, ShapeType::Sphere);
  EXPECT_EQ(geom->collision_mask, (CollisionMask{1, 1}));
  EXPECT_EQ(geom->visual.group, 0);
  const auto& model =
      std::get<ConstraintForceModel::Impedance>(geom->physics_material.contact_model.value);
  EXPECT_EQ(model.value.impedance, (Impedance{0.9f, 0.95f, 0.001f, 0.5f, 2.0f}));
  EXPECT_EQ(geom->physics_material.density, 1000.0f);
  EXPECT_EQ(geom->physics_material.friction, (std::array<float, 3>{1.0f, 0.005f, 0.0001f}));
  EXPECT_EQ(geom->physics_material.condim, 3);

  auto light = read_json<Light>("{}");
  ASSERT_TRUE(light);
  const auto& spot = std::get<LightType::Spot>(light->type_.value).value;
  EXPECT_EQ(spot.intensity, 8000.0f);
  EXPECT_EQ(light->direction, (Vec3f{{0.0f, 0.0f, -1.0f}}));
  EXPECT_TRUE(light->cast_shadows);
  EXPECT_TRUE(std::holds_alternative<TrackMode::Fixed>(light->mode.value));

  auto rect = read_json<Light>(R"({"type_": {"Rect": {}}})");
  ASSERT_TRUE(rect);
  const auto& r = std::get<LightType::Rect>(rect->type_.value).value;
  EXPECT_EQ(r.width_axis, (Vec3f{{1.0f, 0.0f, 0.0f}}));
  EXPECT_EQ(r.intensity, 1000.0f);

  auto mat = read_json<Material>(R"({"color": [1, 0, 0, 1], "transmissive": 0.3})");
  ASSERT_TRUE(mat);
  Material expected;
  expected.color = Color{{1.0f, 0.0f, 0.0f, 1.0f}};
  EXPECT_EQ(*mat, expected);

  auto splat = read_json<GaussianSplat>("{}");
  ASSERT_TRUE(splat);
  EXPECT_EQ(splat->scale, (Vec3f{{1.0f, 1.0f, 1.0f}}));

  auto lidar = read_json<LidarSensor>(R"([null, "s", 5.0])");
  ASSERT_TRUE(lidar) << lidar.error().text();
  const auto& grid = std::get<LidarPattern::Grid>(lidar->pattern.value);
  EXPECT_EQ(grid.hscan, std::optional<std::uint64_t>(1));
  EXPECT_EQ(grid.vscan, 1u);
  EXPECT_EQ(lidar->exclude, LidarExclude::ParentBody);
}
