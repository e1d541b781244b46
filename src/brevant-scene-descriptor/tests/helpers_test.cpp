// Checks and conversions that other subsystems run on the records.
#include <gtest/gtest.h>

#include <cmath>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavel-utils/fatal.h"

using namespace brevant_scene_descriptor;

namespace {
Body body(bool free, bool mocap, int base_joints, int child_joints) {
  Body b;
  if (free) b.free = FreeJoint{};
  b.mocap = mocap;
  b.link.joints.resize(base_joints);
  b.link.children.emplace_back().joints.resize(child_joints);
  return b;
}
const std::string kFree = "Free body should not have joints in the base link.";
const std::string kMocap = "Mocap body should not be free or have joints in the base link.";
std::string message(const std::expected<void, std::string>& r) {
  return r ? "ok" : r.error();
}
}  // namespace

TEST(Validation, BodyRulesInOrder) {
  EXPECT_EQ(message(body(true, false, 1, 0).validate()), kFree);
  EXPECT_EQ(message(body(true, true, 1, 0).validate()), kFree);
  EXPECT_EQ(message(body(true, true, 0, 0).validate()), kMocap);
  EXPECT_EQ(message(body(false, true, 1, 0).validate()), kMocap);
  EXPECT_EQ(message(body(false, true, 0, 2).validate()), "ok");
  EXPECT_EQ(message(body(true, false, 0, 2).validate()), "ok");
}

TEST(Validation, ZeroMassInertia) {
  Inertia in;
  in.mass = 0.0f;
  EXPECT_EQ(message(in.validate()), "ok");
  in.pos = Vec3f{};
  EXPECT_EQ(message(in.validate()),
            "zero mass cannot be combined with authored inertial component(s): pos");
  in.orientation = Quatf{};
  in.diag_inertia = Vec3f{};
  EXPECT_EQ(message(in.validate()),
            "zero mass cannot be combined with authored inertial component(s): pos, orientation, "
            "diag_inertia");
  in.mass = -0.0f;
  EXPECT_NE(message(in.validate()), "ok");
  in.mass = 1.0f;
  EXPECT_EQ(message(in.validate()), "ok");
}

TEST(Validation, WorldGeometryInertialsNameTheLocation) {
  Hierarchy h;
  h.bodies.push_back(body(true, false, 1, 0));
  EXPECT_EQ(message(World::validate_geometry_inertials(h)),
            "Body at index 0 validation failed: " + kFree);

  Geometry bad;
  bad.inertial.mass = 0.0f;
  bad.inertial.pos = Vec3f{};
  h.bodies[0] = Body{};
  h.bodies.push_back(Body{});
  h.bodies[1].link.name = "base";
  Link& first_child = h.bodies[1].link.children.emplace_back();
  first_child.children.emplace_back();                            // link index 2
  Link& second_child = h.bodies[1].link.children.emplace_back();  // link index 3
  second_child.name = "arm";
  second_child.geoms.emplace_back();
  second_child.geoms.push_back(bad);
  EXPECT_EQ(
      message(World::validate_geometry_inertials(h)),
      "Geometry '<unnamed>' at index 1 on Link 'arm' at body index 1, link index 3 inertial "
      "validation failed: zero mass cannot be combined with authored inertial component(s): pos");

  second_child.geoms.clear();
  bad.name = "floor";
  h.geoms.push_back(Geometry{});
  h.geoms.push_back(bad);
  EXPECT_EQ(message(World::validate_geometry_inertials(h)),
            "World Geometry 'floor' at index 1 inertial validation failed: zero mass cannot be "
            "combined with authored inertial component(s): pos");
}

TEST(ForceModels, CombinePriorityAndMixing) {
  using M = ConstraintForceModel;
  const M hard{M::Hard{0.0f, 0.2f}};
  const M imp{M::Impedance{{{1, 1}, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f}}}};
  const M force{M::ForceSpring{{5, 5}}};
  const M acc100{M::AccelerationSpring{{100, 10}}};
  const M acc300{M::AccelerationSpring{{300, 30}}};
  EXPECT_EQ(M::combine(hard, imp, 0.5f), hard);
  EXPECT_EQ(M::combine(imp, hard, 0.5f), hard);
  EXPECT_EQ(M::combine(acc100, force, 0.9f), force);
  EXPECT_EQ(M::combine(force, acc100, 0.9f), force);
  EXPECT_EQ(M::combine(acc100, acc300, 0.5f), (M{M::AccelerationSpring{{200, 20}}}));
  EXPECT_EQ(M::combine(acc100, acc300, M::mix_weight(0.0f, 0.0f)),
            (M{M::AccelerationSpring{{200, 20}}}));
  EXPECT_EQ(M::combine(acc100, acc300, NAN), (M{M::AccelerationSpring{{200, 20}}}));
  const M imp2{M::Impedance{{{3, 3}, {0.5f, 0.75f, 0.003f, 0.3f, 4.0f}}}};
  const M combined = M::combine(imp, imp2, 0.5f);
  const auto& mixed = std::get<M::Impedance>(combined.value).value;
  EXPECT_FLOAT_EQ(mixed.impedance.power, 3.0f);
  EXPECT_FLOAT_EQ(mixed.spring.k, 2.0f);

  // Two zero mixing factors weigh both sides equally instead of giving NaN.
  EXPECT_EQ(M::mix_weight(1.0f, 3.0f), 0.75f);
  EXPECT_EQ(M::mix_weight(0.0f, 0.0f), 0.5f);
  EXPECT_EQ(M::mix_weight(-1.0f, 0.5f), 0.5f);
  EXPECT_EQ(M::mix_weight(INFINITY, 1.0f), 0.5f);
}

TEST(ForceModels, ContactOverride) {
  using M = ConstraintForceModel;
  using O = ForceOverride;
  const Impedance curve{0.5f, 0.6f, 0.01f, 0.5f, 2.0f};
  const M imp{M::Impedance{{{1, 1}, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f}}}};
  const M force{M::ForceSpring{{5, 5}}};
  EXPECT_EQ(apply_contact_force_override(imp, std::nullopt), imp);
  EXPECT_EQ(apply_contact_force_override(imp, O{O::Hard{0.1f, 0.2f}}), (M{M::Hard{0.1f, 0.2f}}));
  EXPECT_EQ(apply_contact_force_override(imp, O{O::Impedance{StiffnessDamping{7, 8}, curve}}),
            (M{M::Impedance{{{7, 8}, curve}}}));
  EXPECT_EQ(apply_contact_force_override(imp, O{O::Impedance{StiffnessDamping{7, 8}, {}}}),
            (M{M::Impedance{{{7, 8}, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f}}}}));
  EXPECT_EQ(apply_contact_force_override(force, O{O::Impedance{StiffnessDamping{7, 8}, {}}}),
            (M{M::AccelerationSpring{{7, 8}}}));
  EXPECT_EQ(apply_contact_force_override(imp, O{O::Impedance{{}, curve}}),
            (M{M::Impedance{{{1, 1}, curve}}}));
  EXPECT_EQ(apply_contact_force_override(force, O{O::Impedance{{}, curve}}), force);
  EXPECT_EQ(apply_contact_force_override(force, O{O::Impedance{}}), force);
}

TEST(ForceModels, ImpedanceCurveAndChecks) {
  const Impedance imp{0.9f, 0.95f, 0.001f, 0.5f, 2.0f};
  EXPECT_FLOAT_EQ(*imp.evaluate(0.0f), 0.9f);
  EXPECT_FLOAT_EQ(*imp.evaluate(0.002f), 0.95f);
  EXPECT_NEAR(*imp.evaluate(0.00025f), 0.9f + 0.05f * (0.0625f / 0.5f), 1e-6f);
  EXPECT_NEAR(*imp.evaluate(-0.00075f), 0.9f + 0.05f * (1.0f - 0.0625f / 0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(*(Impedance{0.2f, 0.2f, 1.0f, 0.5f, 2.0f}.evaluate(0.5f)), 0.2f);
  EXPECT_FALSE((Impedance{0.0f, 0.0005f, 1.0f, 0.5f, 2.0f}.evaluate(0.5f)));
  const Impedance weak{0.1f, 0.9f, 1.0f, 0.5f, 0.5f};
  EXPECT_THROW(weak.evaluate(0.5f), kavel_utils::Fatal);

  auto err = [](std::expected<Impedance, std::string> r) { return r ? "ok" : r.error(); };
  EXPECT_EQ(err(Impedance::validated(0.9f, 0.95f, 0.001f, 0.5f, 2.0f)), "ok");
  EXPECT_EQ(err(Impedance::validated(0.9f, 0.95f, 0.001f, 0.5f, 0.5f)),
            "assertion failed: slf.power >= 1.0");
  EXPECT_EQ(err(Impedance::validated(0.9f, 0.95f, 0.0f, 0.5f, 2.0f)),
            "assertion failed: slf.width > 0.0");
  EXPECT_EQ(err(Impedance::validated(0.9f, 0.95f, 0.1f, 1.0f, 2.0f)),
            "assertion failed: slf.middle > 0.0 && slf.middle < 1.0");
  EXPECT_EQ(err(Impedance::validated(-0.1f, 0.95f, 0.1f, 0.5f, 2.0f)),
            "assertion failed: slf.d0 >= 0.0");
  EXPECT_EQ(err(Impedance::validated(0.1f, 1.5f, 0.1f, 0.5f, 2.0f)),
            "assertion failed: slf.dmax <= 1.0");
  EXPECT_EQ(err(Impedance::validated(NAN, 0.95f, 0.1f, 0.5f, 2.0f)),
            "assertion failed: slf.d0 >= 0.0");
  // A zero dmax would make constraint rows divide by zero.
  EXPECT_EQ(err(Impedance::validated(0.0f, 0.0f, 0.1f, 0.5f, 2.0f)),
            "assertion failed: slf.dmax > 0.0");
}

TEST(Actuators, LowParams) {
  Actuator a;
  a.gear = {1, 2, 3, 4, 5, 6};
  a.ctrlrange = Range{-1, 1};
  a.actuator_type.value = ActuatorType::Motor{};
  auto p = a.to_low_params(3);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->gain[0], 1.0f);
  EXPECT_EQ(p->gear, (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(p->ctrlrange, a.ctrlrange);
  EXPECT_FALSE(a.to_low_params(4));

  a.actuator_type.value = ActuatorType::Position{{100.0f, 1.0f, DampingType::Dampratio, 0.02f}};
  p = a.to_low_params(0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->gain[0], 100.0f);
  EXPECT_EQ(p->stiffness, 100.0f);
  EXPECT_EQ(p->damping, 1.0f);
  EXPECT_EQ(p->damping_type, DampingType::Dampratio);
  EXPECT_EQ(p->dyntype, DynType::FilterExact);
  EXPECT_EQ(p->dynprm[0], 0.02f);

  a.actuator_type.value = ActuatorType::Velocity{30.0f};
  p = a.to_low_params(0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->gain[0], 30.0f);
  EXPECT_EQ(p->damping, 30.0f);
  EXPECT_EQ(p->stiffness, 0.0f);
  a.actuator_type.value = ActuatorType::Velocity{-1.0f};
  EXPECT_EQ(a.to_low_params(0).error(),
            "velocity actuator damping must be non-negative and finite");

  GeneralParam g;
  g.gain = GainType::Affine;
  g.bias = BiasType::Affine;
  g.gainprm = {1, 2, 3};
  g.biasprm = {4, -5, -6};
  g.dynprm.assign(12, 1.0f);
  auto gp = g.to_low_params();
  ASSERT_TRUE(gp);
  EXPECT_EQ(gp->gain, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(gp->bias, 4.0f);
  EXPECT_EQ(gp->stiffness, 5.0f);
  EXPECT_EQ(gp->damping, 6.0f);
  EXPECT_EQ(gp->dynprm[9], 1.0f);
  g.biasprm = {0, 0, 1};
  EXPECT_EQ(g.to_low_params().error(), "general actuator damping must be non-negative and finite");
  g.gainprm = {1};
  EXPECT_FALSE(g.to_low_params());
  g.gain = GainType::Fixed;
  g.bias = BiasType::None_;
  gp = g.to_low_params();
  ASSERT_TRUE(gp);
  EXPECT_EQ(gp->gain, (std::array<float, 3>{1, 0, 0}));
}

TEST(AssetPaths, ResolvedAgainstTheBase) {
  auto w = parse_world_json(R"({"assets": {
      "meshes": {"a": {"source": {"Path": {"path": "meshes/../a.obj"}}},
                 "b": {"source": {"Buffer": {"data": {"vertices": [], "triangles": null,
                       "texcoord": null, "normal": null, "tangents": null, "name": "b"}}}}},
      "textures": {"t": {"source": {"File": "/tex/t.png"}, "type_": "D2", "color_space": "Srgb",
                         "gen_mipmaps": false},
                   "c": {"source": {"Checker": [[1,1,1],[0,0,0],1,1,"Edge",[0,0,0]]}, "type_": "D2",
                         "color_space": "Srgb", "gen_mipmaps": false}},
      "hfields": {"h": {"ncol": 1, "nrow": 1, "size": [1, 1], "height_scale": 1,
                        "source_type": {"Path": {"path": "./h/../../x.png"}}}},
      "gaussian_clouds": {"g": {}}}})");
  ASSERT_TRUE(w) << w.error().text();
  AssetSpecs before = w->assets;
  resolve_asset_paths(w->assets, "/scenes/s");
  const AssetSpecs& a = w->assets;
  EXPECT_EQ(std::get<MeshSource::Path>(a.meshes.at("a").source.value).path, "/scenes/s/a.obj");
  EXPECT_EQ(a.meshes.at("b"), before.meshes.at("b"));
  EXPECT_EQ(std::get<TextureSource::File>(a.textures.at("t").source.value).value, "/tex/t.png");
  EXPECT_EQ(a.textures.at("c"), before.textures.at("c"));
  EXPECT_EQ(std::get<HFieldSourceType::Path>(a.hfields.at("h").source_type.value).path,
            "/scenes/x.png");
  EXPECT_EQ(a.gaussian_clouds.at("g").source.path, "/scenes/s");
}
