// Merging, renaming, moving and cutting whole worlds.

#include <cmath>

#include <gtest/gtest.h>

#include "brevant-scene-descriptor/world_ops.h"

namespace {

using namespace brevant_scene_descriptor;

Link link(const char* name, std::vector<Joint> joints = {}, std::vector<Link> children = {}) {
  Link l;
  l.name = name;
  l.joints = std::move(joints);
  l.children = std::move(children);
  return l;
}
Joint joint(const char* name, JointType type = JointType::Revolute) {
  Joint j;
  j.name = name;
  j.type_ = type;
  return j;
}
Actuator actuator(const char* name, ActuatorTarget target) {
  Actuator a;
  a.name = name;
  a.target = std::move(target);
  return a;
}
Quatf quarter_turn_z() {
  const float h = std::sqrt(0.5f);
  return Quatf{{0, 0, h, h}};
}

// A robot: base (free) -> arm (revolute j1) -> hand (ball j2) with a geom
// using mesh m, plus a second body "other" (revolute j3).
World robot() {
  World w;
  w.name = "w";
  Link hand = link("hand", {joint("j2", JointType::Ball)});
  Geometry g;
  g.name = "palm";
  g.mesh = "m";
  g.visual.material = "steel";
  hand.geoms.push_back(g);
  Site s;
  s.name = "tip";
  hand.sites.push_back(s);
  Body base;
  base.link = link("base", {}, {link("arm", {joint("j1")}, {hand})});
  base.free = FreeJoint{};
  base.free->name = "float";
  Body other;
  other.link = link("other", {joint("j3")});
  w.hierarchy.bodies = {base, other};
  w.assets.meshes["m"] = MeshAsset{};
  w.assets.meshes["unused"] = MeshAsset{};
  Material steel;
  steel.name = "steel";
  steel.texture_name = "t";
  w.assets.materials["steel"] = steel;
  w.assets.textures["t"] = Texture{};
  w.assets.textures["t2"] = Texture{};
  w.actuators = {actuator("a1", {ActuatorTarget::Joint{"j1"}}),
                 actuator("a3", {ActuatorTarget::Joint{"j3"}}),
                 actuator("a2", {ActuatorTarget::Joint{"j2"}}),
                 actuator("ab", {ActuatorTarget::FloatingBase{"float"}})};
  w.collision_ignores.link_pairs = {{"arm", "hand"}, {"arm", "other"}};
  EqualityWeld weld;
  weld.name = "weld";
  WeldConstraintType::LinkAnchor arm_hand{};
  arm_hand.link_a = "arm";
  arm_hand.link_b = "hand";
  weld.weld_type.value = arm_hand;
  w.equality_constraint_set.welds.push_back(weld);
  EqualityJoint couple;
  couple.joint_a = "j1";
  couple.joint_b = "j3";
  w.equality_constraint_set.joints.push_back(couple);
  JointSensor js;
  js.name = "s1";
  js.joint = "j2";
  TouchSensor ts;
  ts.site = "tip";
  w.sensors.joint.push_back(js);
  w.sensors.touch.push_back(ts);
  JointTendon tendon;
  tendon.name = "tn";
  tendon.joints.push_back(JointTendonNode{"j1"});
  w.tendon_set.joint_tendons.push_back(tendon);
  Keyframe k;
  k.name = "k";
  k.dof_pos = {1, 2, 3, 4, 5, 6};  // j1, j2 (4), j3
  k.dof_vel = {1, 2, 3, 4, 5};     // j1, j2 (3), j3
  k.ctrl = {10, 30, 20, 40};
  w.keyframes = {k, Keyframe{}};
  return w;
}

TEST(WorldMerge, AppendsKeepsExistingAndDropsTheRest) {
  World a = robot();
  a.simulate_option.gravity = std::array<float, 3>{0, 0, -1};
  a.assets.skybox = "sky";
  World b;
  b.name = "b";
  Body box;
  box.link = link("box");
  b.hierarchy.bodies.push_back(box);
  b.hierarchy.geoms.push_back(Geometry{});
  b.assets.meshes["m"].collision_cooking = MeshCollisionCookPolicy::Sdf;
  b.assets.meshes["new"] = MeshAsset{};
  b.assets.skybox = "other";
  b.keyframes.push_back(Keyframe{});
  b.actuators.push_back(actuator("b1", {ActuatorTarget::Link{"box"}}));
  b.simulate_option.gravity = std::array<float, 3>{0, 0, -2};
  b.simulate_option.override_contact_margin = 0.5f;
  b.simulate_option.timestep = 0.5f;
  b.visual.z_far = 7.0f;

  const World before = a;
  ASSERT_TRUE(merge_no_conflict(a, b));
  EXPECT_EQ(a.hierarchy.bodies.size(), 3u);
  EXPECT_EQ(a.hierarchy.bodies[2].link.name, std::optional<std::string>("box"));
  EXPECT_EQ(a.hierarchy.geoms.size(), 1u);
  EXPECT_EQ(a.assets.meshes.at("m").collision_cooking, MeshCollisionCookPolicy::Default);
  EXPECT_TRUE(a.assets.meshes.contains("new"));
  EXPECT_EQ(a.assets.skybox, std::optional<std::string>("sky"));
  EXPECT_EQ(a.actuators.back().name, std::optional<std::string>("b1"));
  EXPECT_EQ(a.keyframes, before.keyframes);
  EXPECT_EQ(a.name, "w");
  EXPECT_EQ(a.visual, before.visual);
  EXPECT_EQ(a.simulate_option.gravity, (std::array<float, 3>{0, 0, -1}));
  EXPECT_EQ(a.simulate_option.override_contact_margin, 0.5f);
  EXPECT_EQ(a.simulate_option.timestep, before.simulate_option.timestep);

  World c = before;
  ASSERT_TRUE(merge_no_conflict(c, World{}));
  EXPECT_EQ(c, before);
}

TEST(WorldMerge, ValidationFailureLeavesTheWorldMerged) {
  World a;
  Body bad;
  bad.link = link("x", {joint("j")});
  bad.free = FreeJoint{};
  World b;
  b.hierarchy.bodies.push_back(bad);
  auto r = merge_no_conflict(a, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(a.hierarchy.bodies.size(), 1u);

  // Names clash across the two worlds; the checks run names first, then the
  // asset catalogue, then the inertials.
  World first;
  Body base;
  base.link = link("base");
  first.hierarchy.bodies.push_back(base);
  first.actuators.push_back(actuator("spare", {ActuatorTarget::Link{"base"}}));
  first.actuators.push_back(actuator("motor", {ActuatorTarget::Link{"base"}}));
  World second = first;
  second.actuators.erase(second.actuators.begin());
  World names = first;
  auto clash = merge_no_conflict(names, second);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Duplicate actuator name found: `motor`, at indices 1 and 2");
  second.actuators.clear();
  names = first;
  clash = merge_no_conflict(names, second);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Duplicate link name found: `base`, previous occurrence in 'root'");
  World cloud;
  cloud.assets.gaussian_clouds["c"].source.path = "scan.obj";
  names = first;
  clash = merge_no_conflict(names, cloud);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Gaussian cloud path 'scan.obj' must use .ply or .gcloud extension.");
}

TEST(NameAffix, EveryNameAndReferenceOnce) {
  World w = robot();
  apply_name_affix(w, AffixMode::Prefix, "r1_", false);
  EXPECT_EQ(w.name, "r1_w");
  const Link& base = w.hierarchy.bodies[0].link;
  EXPECT_EQ(base.name, std::optional<std::string>("r1_base"));
  EXPECT_EQ(w.hierarchy.bodies[0].free->name, std::optional<std::string>("r1_float"));
  const Link& hand = base.children[0].children[0];
  EXPECT_EQ(hand.name, std::optional<std::string>("r1_hand"));
  EXPECT_EQ(hand.joints[0].name, std::optional<std::string>("r1_j2"));
  EXPECT_EQ(hand.geoms[0].mesh, std::optional<std::string>("r1_m"));
  EXPECT_EQ(hand.geoms[0].visual.material, std::optional<std::string>("r1_steel"));
  EXPECT_TRUE(w.assets.meshes.contains("r1_m"));
  EXPECT_EQ(w.assets.materials.at("r1_steel").texture_name, std::optional<std::string>("r1_t"));
  EXPECT_TRUE(w.assets.textures.contains("r1_t"));
  EXPECT_EQ(w.actuators[0].name, std::optional<std::string>("r1_a1"));
  EXPECT_EQ(std::get<ActuatorTarget::Joint>(w.actuators[0].target.value).value, "r1_j1");
  EXPECT_EQ(w.collision_ignores.link_pairs[0], (std::array<std::string, 2>{"r1_arm", "r1_hand"}));
  const auto& anchor =
      std::get<WeldConstraintType::LinkAnchor>(w.equality_constraint_set.welds[0].weld_type.value);
  EXPECT_EQ(anchor.link_a, "r1_arm");
  EXPECT_EQ(anchor.link_b, std::optional<std::string>("r1_hand"));
  EXPECT_FALSE(w.equality_constraint_set.joints[0].name);
  EXPECT_EQ(w.sensors.joint[0].joint, "r1_j2");
  EXPECT_EQ(w.sensors.touch[0].site, "r1_tip");
  EXPECT_FALSE(w.sensors.touch[0].name);
  EXPECT_EQ(w.tendon_set.joint_tendons[0].joints[0].joint_name, "r1_j1");
  EXPECT_EQ(w.keyframes[0].name, std::optional<std::string>("r1_k"));
  EXPECT_FALSE(w.keyframes[1].name);

  // Suffix after prefix; asset names kept when asked.
  apply_name_affix(w, AffixMode::Suffix, "_b", true);
  EXPECT_EQ(w.hierarchy.bodies[0].link.name, std::optional<std::string>("r1_base_b"));
  EXPECT_TRUE(w.assets.meshes.contains("r1_m"));
  EXPECT_EQ(w.hierarchy.bodies[0].link.children[0].children[0].geoms[0].mesh,
            std::optional<std::string>("r1_m"));
  const World before = w;
  apply_name_affix(w, AffixMode::Prefix, "", false);
  EXPECT_EQ(w, before);
}

TEST(TransformBodies, RootItemsMoveChildrenFollow) {
  World w;
  Body b;
  b.link = link("root", {}, {link("child")});
  b.link.children[0].local_translation = Vec3f{{1, 0, 0}};
  w.hierarchy.bodies.push_back(b);
  Geometry g;
  g.position = Vec3f{{1, 0, 0}};
  w.hierarchy.geoms.push_back(g);
  Site s;
  w.hierarchy.sites.push_back(s);

  Hierarchy shifted = w.hierarchy;
  transform_bodies(shifted, RigidTransform{Quatf{}, Vec3f{{1, 0, 0}}});
  EXPECT_EQ(shifted.bodies[0].link.local_translation, (Vec3f{{1, 0, 0}}));
  EXPECT_EQ(shifted.bodies[0].link.children[0].local_translation, (Vec3f{{1, 0, 0}}));
  EXPECT_EQ(shifted.sites[0].position, (Vec3f{{1, 0, 0}}));

  // A quarter turn about z with the root placed at (0, 2, 0): the child at
  // (1, 0, 0) in the root frame lands at (0, 3, 0).
  Hierarchy turned = w.hierarchy;
  transform_bodies(turned, RigidTransform{quarter_turn_z(), Vec3f{{0, 2, 0}}});
  const Link& root = turned.bodies[0].link;
  const Quatf& q = root.local_rotation;
  const Vec3f& c = root.children[0].local_translation;
  // Rotate c by q by hand (the rotation is about z).
  const float angle = 2 * std::atan2(q.z(), q.w());
  const float x = root.local_translation[0] + std::cos(angle) * c[0] - std::sin(angle) * c[1];
  const float y = root.local_translation[1] + std::sin(angle) * c[0] + std::cos(angle) * c[1];
  EXPECT_NEAR(x, 0.0f, 1e-6);
  EXPECT_NEAR(y, 3.0f, 1e-6);
  EXPECT_NEAR(turned.geoms[0].position[0], 0.0f, 1e-6);
  EXPECT_NEAR(turned.geoms[0].position[1], 3.0f, 1e-6);
  EXPECT_NEAR(turned.geoms[0].orientation.z(), std::sqrt(0.5f), 1e-6);
}

TEST(SubWorld, FindAndCut) {
  World w = robot();
  EXPECT_EQ(find_link(w.hierarchy, "hand")->joints[0].name, std::optional<std::string>("j2"));
  EXPECT_EQ(find_link(w.hierarchy, "palm"), nullptr);
  auto whole = subtree_at_link(w.hierarchy, "base");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->bodies[0].free);
  auto arm = subtree_at_link(w.hierarchy, "arm");
  ASSERT_TRUE(arm);
  EXPECT_FALSE(arm->bodies[0].free);
  EXPECT_FALSE(arm->bodies[0].mocap);

  auto sub = extract_sub_world(w, "arm");
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(sub->name, "w");
  ASSERT_EQ(sub->hierarchy.bodies.size(), 1u);
  EXPECT_EQ(sub->hierarchy.bodies[0].link.name, std::optional<std::string>("arm"));
  EXPECT_EQ(sub->assets.meshes.size(), 1u);
  EXPECT_TRUE(sub->assets.textures.contains("t"));
  EXPECT_FALSE(sub->assets.textures.contains("t2"));
  ASSERT_EQ(sub->actuators.size(), 2u);  // a1 (j1) and a2 (j2), source order
  EXPECT_EQ(sub->actuators[1].name, std::optional<std::string>("a2"));
  EXPECT_EQ(sub->collision_ignores.link_pairs.size(), 1u);
  EXPECT_EQ(sub->equality_constraint_set.welds.size(), 1u);
  EXPECT_TRUE(sub->equality_constraint_set.joints.empty());
  EXPECT_EQ(sub->sensors.joint.size(), 1u);
  EXPECT_EQ(sub->sensors.touch.size(), 1u);
  EXPECT_EQ(sub->tendon_set.joint_tendons.size(), 1u);
  ASSERT_EQ(sub->keyframes.size(), 1u);  // the empty keyframe is dropped
  EXPECT_EQ(sub->keyframes[0].dof_pos, (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sub->keyframes[0].dof_vel, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(sub->keyframes[0].ctrl, (std::vector<float>{10, 20}));

  auto other = extract_sub_world(w, "other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->keyframes[0].dof_pos, (std::vector<float>{6}));
  EXPECT_EQ(other->keyframes[0].ctrl, (std::vector<float>{30}));

  EXPECT_EQ(extract_sub_world(w, "nope").error(), "Link 'nope' not found in the world w");
  w.keyframes[0].dof_pos.pop_back();
  EXPECT_FALSE(extract_sub_world(w, "other"));
}

TEST(Attach, OptionsRunInOrderAndAreConsumed) {
  const World source = robot();
  AttachRequest borrowed{&source, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(attach(borrowed));
  EXPECT_EQ(std::get<World>(borrowed.world), source);

  AttachRequest r{&source, "arm", "a_", "_b", RigidTransform{Quatf{}, Vec3f{{0, 0, 1}}}};
  ASSERT_TRUE(attach(r));
  const World& w = std::get<World>(r.world);
  EXPECT_EQ(w.name, "a_w_b");
  EXPECT_EQ(w.hierarchy.bodies[0].link.name, std::optional<std::string>("a_arm_b"));
  EXPECT_TRUE(w.assets.meshes.contains("a_m_b"));
  EXPECT_EQ(w.hierarchy.bodies[0].link.local_translation, (Vec3f{{0, 0, 1}}));
  EXPECT_FALSE(r.link_name || r.prefix || r.suffix || r.transform);

  AttachRequest missing{&source, "a_arm", "a_", std::nullopt, std::nullopt};
  auto e = attach(missing);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "Link 'a_arm' not found in the world w");
  EXPECT_EQ(missing.prefix, std::optional<std::string>("a_"));
  EXPECT_FALSE(missing.link_name);
  EXPECT_TRUE(std::holds_alternative<const World*>(missing.world));
}

}  // namespace
