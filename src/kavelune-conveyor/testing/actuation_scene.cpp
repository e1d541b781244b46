#include "kavelune-conveyor/testing/actuation_scene.h"

#include "kavel-utils/fatal.h"
#include "kavelune-actuator/builder.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-conveyor/lib.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-equality/builder.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune-sites/builder.h"
#include "kavelune-tendon/builder.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_conveyor::testing {

namespace bsd = brevant_scene_descriptor;
using namespace kavelune_hl::testing;

namespace {

bsd::ImpedanceSpring stiff() {
  bsd::ImpedanceSpring s;
  s.spring = {1e5f, 630};
  s.impedance = {0.99f, 0.99f, 0.001f, 0.5f, 2};
  return s;
}

bsd::Actuator actuator(bsd::ActuatorType type, bsd::ActuatorTarget target,
                       std::optional<bsd::Range> forcerange = {}) {
  bsd::Actuator a;
  a.actuator_type = std::move(type);
  a.target = std::move(target);
  a.forcerange = forcerange;
  a.gear = {1, 0, 0, 0, 0, 0};
  return a;
}

bsd::Body free_box(std::string name, bsd::Vec3f at) {
  bsd::Body b;
  b.free = bsd::FreeJoint{name};
  b.link = make_link(name, at, {}, {box_geom(v3(0.05f, 0.05f, 0.05f), {}, 1000)});
  return b;
}

}  // namespace

bsd::World actuation_world() {
  bsd::World w;
  // The arm, high above everything else.
  bsd::Link forearm = make_link("forearm", v3(0.3f, 0, 0), {hinge(v3(0, 1, 0), {}, "elbow")},
                                {capsule_geom(0.03f, 0.1f, v3(0.15f, 0, 0))});
  bsd::Body arm;
  arm.link = make_link("upper", v3(-2, 0, 3), {hinge(v3(0, 1, 0), {}, "shoulder")},
                       {capsule_geom(0.03f, 0.1f, v3(0.15f, 0, 0))}, {std::move(forearm)});
  w.hierarchy.bodies.push_back(std::move(arm));
  w.hierarchy.bodies.push_back(free_box("tipball", v3(-1.4f, 0, 3)));
  w.hierarchy.bodies.push_back(free_box("swing", v3(2, 0, 2)));
  for (const char* name : {"pa", "pb"}) {
    bsd::Body b;
    b.link = make_link(name, v3(name[1] == 'a' ? 3.0f : 3.5f, 0, 3), {hinge(v3(0, 1, 0), {}, name)},
                       {sphere_geom(0.05f, v3(0, 0, -0.5f))});
    w.hierarchy.bodies.push_back(std::move(b));
  }
  // Conveyor belt with a box, its roller, and an adhesion plate with a box.
  bsd::Body belt;
  belt.link = make_link("belt", {}, {}, {box_geom(v3(1, 0.5f, 0.05f), v3(0, 0, -0.05f))});
  w.hierarchy.bodies.push_back(std::move(belt));
  bsd::Body roller;
  roller.link =
      make_link("roller", v3(0, 3, -1), {hinge(v3(0, 1, 0), {}, "spin")}, {sphere_geom(0.05f)});
  w.hierarchy.bodies.push_back(std::move(roller));
  w.hierarchy.bodies.push_back(free_box("cargo", v3(0, 0, 0.05f)));
  bsd::Body plate;
  plate.link = make_link("plate", {}, {}, {box_geom(v3(0.3f, 0.3f, 0.05f), v3(0, -3, 1.05f))});
  w.hierarchy.bodies.push_back(std::move(plate));
  w.hierarchy.bodies.push_back(free_box("held", v3(0, -3, 0.95f)));

  w.actuators.push_back(
      actuator({bsd::ActuatorType::Position{{100, 1, bsd::DampingType::Dampratio, 0}}},
               {bsd::ActuatorTarget::Joint{"shoulder"}}, bsd::Range{-50, 50}));
  w.actuators.push_back(
      actuator({bsd::ActuatorType::Position{{50, 5, bsd::DampingType::Kv, 0.05f}}},
               {bsd::ActuatorTarget::Joint{"elbow"}}));
  w.actuators.push_back(actuator({bsd::ActuatorType::Velocity{100}},
                                 {bsd::ActuatorTarget::Joint{"spin"}}, bsd::Range{-500, 500}));
  w.actuators.push_back(
      actuator({bsd::ActuatorType::Adhesion{20}}, {bsd::ActuatorTarget::Link{"plate"}}));
  w.actuators.push_back(
      actuator({bsd::ActuatorType::Motor{}}, {bsd::ActuatorTarget::Tendon{"pair"}}));

  bsd::JointTendon t;
  t.name = "pair";
  t.joints = {{"pa", 1}, {"pb", -1}};
  t.limit = bsd::Range{-0.3f, 0.3f};
  t.limit_force = stiff();
  t.frictionloss = 0.1f;
  t.spring = bsd::StiffnessDamping{5, 0.5f};
  t.spring_length.value = bsd::SpringLengthType::Fixed{0};
  w.tendon_set.joint_tendons.push_back(t);

  bsd::EqualityWeld weld;
  weld.active = true;
  weld.spring = stiff();
  weld.weld_type.value =
      bsd::WeldConstraintType::LinkAnchor{"tipball", "forearm", v3(0.3f, 0, 0), {}, 1.0f};
  w.equality_constraint_set.welds.push_back(weld);
  bsd::EqualityConnect connect;
  connect.active = true;
  connect.spring = stiff();
  connect.connect_type.value = bsd::ConnectConstraintType::LinkAnchor{"swing", {}, v3(0, 0, 1)};
  w.equality_constraint_set.connects.push_back(connect);
  bsd::EqualityJoint joint;
  joint.active = true;
  joint.spring = stiff();
  joint.joint_a = "pa";
  joint.joint_b = "pb";
  joint.polycoeff = {0, 0.5f, 0, 0, 0};
  w.equality_constraint_set.joints.push_back(joint);

  bsd::Plugin conveyor;
  conveyor.name = "kavelune.conveyor";
  conveyor.instances.push_back(
      {"belt", {{"body", "belt"}, {"joint", "spin"}, {"gain", "0.25"}, {"axis", "1 0 0"}}});
  w.extension.plugins["kavelune.conveyor"] = conveyor;
  return w;
}

kavelune_core::AnySet actuation_model() {
  return compile_actuation(actuation_world());
}

kavelune_core::AnySet compile_actuation(const bsd::World& world, float timestep) {
  CompileExtras extras;
  extras.options.timestep = timestep;
  return kavelune::testing::make_contact_model(
      world, std::move(extras),
      [](kavelune_hl::CompileContext& ctx) -> std::expected<void, kavelune_hl::CompileError> {
        if (auto r = kavelune_sites::CompileSites{}.build(ctx); !r) return r;
        if (auto r = kavelune_tendon::TendonModelBuilder{}.build(ctx); !r) return r;
        if (auto r = kavelune_actuator::ActuatorModelBuilder{}.build(ctx); !r) return r;
        if (auto r = kavelune_equality::EqualityConstraintsBuilder{}.build(ctx); !r) return r;
        return ConvyorModelBuilder{}.build(ctx);
      });
}

kavelune_core::AnySet actuation_world_data(const kavelune_core::AnySet& model, int seed) {
  kavelune_core::AnySet world = kavelune_core::model::new_world_data(model);
  const float s = 1 + 0.1f * static_cast<float>(seed);
  const float ctrls[] = {0.5f * s, -0.3f * s, 2 * s, 1, 0.2f * s};
  kavelune_actuator::ActuatorData::set_ctrls(world, ctrls, 0);
  return world;
}

}  // namespace kavelune_conveyor::testing
