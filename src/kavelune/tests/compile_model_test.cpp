// The whole road: kvx JSON text -> World -> compiled model -> worlds -> steps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavel-log/testing/log_check.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/kvx_text.h"

namespace kavelune {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavelune_core::AnySet;
using kavelune_core::Real;
using kavelune_core::data::DofKinematics;

bsd::World read(const std::string& text) {
  auto w = bsd::parse_world_json(text);
  if (!w) throw std::runtime_error(w.error().text());
  return std::move(*w);
}

AnySet compile(const std::string& text) {
  auto m = compile_model(read(text));
  if (!m) throw std::runtime_error(m.error().message());
  return std::move(*m);
}

const std::string kPendulum = testing::world_json(R"({"bodies": [{"link": {"name": "arm",
    "joints": [{"name": "swing", "axis": [0, 1, 0]}],
    "geoms": [{"shape": "Sphere", "size": [0.05, 0, 0], "position": [0, 0, -1]}]}}]})",
                                                  0.0005);

TEST(CompileModel, HingePendulumSwingsAtItsPeriod) {
  AnySet model = compile(kPendulum);
  AnySet world = km::new_world_data(model);
  world.get_mut<DofKinematics>().dof_pos.at(0) = Real(0.05);
  // Upward zero crossings of the angle, interpolated within the step.
  const double dt = 0.0005;
  std::vector<double> crossings;
  double prev = 0.05;
  for (int n = 1; n <= 14000 && crossings.size() < 3; ++n) {
    step_world(model, world);
    const double q = world.get<DofKinematics>().dof_pos[0];
    if (prev < 0 && q >= 0) crossings.push_back(dt * (n - 1 + prev / (prev - q)));
    prev = q;
  }
  ASSERT_EQ(crossings.size(), 3u);
  // A point mass at L = 1 with the sphere's own inertia: 2 pi sqrt((L^2 + 2/5 r^2) / (g L)).
  const double period = 2 * std::numbers::pi * std::sqrt((1 + 0.4 * 0.05 * 0.05) / 9.81);
  EXPECT_NEAR(period, 2.0071, 1e-4);
  EXPECT_NEAR(crossings[1] - crossings[0], period, 0.005 * period);
  EXPECT_NEAR(crossings[2] - crossings[1], period, 0.005 * period);
}

std::string box_stack_json() {
  std::string bodies;
  for (int i = 0; i < 5; ++i) {
    bodies += fmt::format(
        R"({}{{"link": {{"name": "box{}", "local_translation": [0, 0, {}],
            "geoms": [{{"shape": "Box", "size": [0.1, 0.1, 0.1]}}]}},
            "free": {{"friction_loss": 0, "armature": 0}}}})",
        i == 0 ? "" : ", ", i, 0.1 + 0.2 * i);
  }
  return testing::world_json(fmt::format(R"({{"bodies": [{}], "geoms": [{{"shape": "InfinitePlane",
          "collision_mask": {{"collide_group": 1, "collide_with": 4294967295}}}}]}})",
                                         bodies),
                             0.002);
}

TEST(CompileModel, FiveBoxStackRestsCarriedByTheGround) {
  AnySet model = compile(box_stack_json());
  model.get_mut<kavelune_collision::ContactModel>().contact_forces_report = true;
  AnySet world = km::new_world_data(model);
  const auto& scene = model.get<km::LowPhyScene>();
  for (int n = 0; n < 500; ++n) step_world(model, world);  // settled into the soft contacts
  const std::vector<Real> start = world.get<DofKinematics>().dof_pos;
  for (int n = 0; n < 5000; ++n) step_world(model, world);  // 10 s more
  const std::vector<Real>& q = world.get<DofKinematics>().dof_pos;
  for (const km::SceneJoint& j : scene.joints) {
    const double dx = q[j.dof_pos_index] - start[j.dof_pos_index];
    const double dy = q[j.dof_pos_index + 1] - start[j.dof_pos_index + 1];
    const double dz = q[j.dof_pos_index + 2] - start[j.dof_pos_index + 2];
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3) << "box at " << j.dof_pos_index;
  }
  // The forces between boxes cancel in the sum of the five net contact
  // forces, which leaves the ground's push on the lowest box: the weight of
  // the whole stack, 5 boxes of 8 kg. Each box alone carries its own weight.
  const auto map = kavelune_collision::geom_map(model);
  std::array<Real, 30> out{};
  const km::Index boxes[] = {0, 1, 2, 3, 4};
  ASSERT_TRUE(kavelune_collision::link_net_contact_forces(map, model, world, boxes, out));
  double ground = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(out[6 * i + 2], 8 * 9.81, 0.01 * 8 * 9.81) << "box " << i;
    ground += out[6 * i + 2];
  }
  const double weight = 5 * 8 * 9.81;
  EXPECT_NEAR(ground, weight, 0.01 * weight);
}

TEST(CompileModel, NewWorldsStartAtTheAuthoredPose) {
  AnySet model = compile(testing::world_json(R"({"bodies": [
      {"link": {"local_translation": [1, 2, 3], "geoms": [{"shape": "Sphere", "size": [0.1, 0, 0]}]},
       "free": {"friction_loss": 0, "armature": 0}},
      {"link": {"joints": [{"axis": [0, 0, 1], "ref_": 0.5}],
                "geoms": [{"shape": "Sphere", "size": [0.1, 0, 0], "position": [1, 0, 0]}]}},
      {"link": {"joints": [{"type_": "Ball", "ref_": 0.3}],
                "geoms": [{"shape": "Sphere", "size": [0.1, 0, 0], "position": [1, 0, 0]}]}}]})"));
  AnySet world = km::new_world_data(model);
  const auto& q = world.get<DofKinematics>().dof_pos;
  ASSERT_EQ(q.size(), 12u);
  EXPECT_EQ(std::vector<Real>(q.begin(), q.begin() + 7), (std::vector<Real>{1, 2, 3, 0, 0, 0, 1}));
  EXPECT_EQ(q[7], Real(0.5));
  // A ball joint starts at the identity whatever its reference.
  EXPECT_EQ(std::vector<Real>(q.begin() + 8, q.end()), (std::vector<Real>{0, 0, 0, 1}));
}

std::vector<Real> state_after(const AnySet& model, int steps) {
  AnySet world = km::new_world_data(model);
  for (int n = 0; n < steps; ++n) step_world(model, world);
  const auto& d = world.get<DofKinematics>();
  std::vector<Real> out = d.dof_pos;
  out.insert(out.end(), d.dof_vel.begin(), d.dof_vel.end());
  return out;
}

bool bitwise_equal(const std::vector<Real>& a, const std::vector<Real>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Real)) == 0;
}

TEST(CompileModel, JsonAndMessagePackAndRecompilesStepAlike) {
  const std::string text = box_stack_json();
  const std::vector<std::uint8_t> bytes = nlohmann::json::to_msgpack(nlohmann::json::parse(text));
  auto from_pack = bsd::read_world_msgpack(bytes);
  ASSERT_TRUE(from_pack) << from_pack.error().message;
  auto packed = compile_model(std::move(*from_pack));
  ASSERT_TRUE(packed) << packed.error().message();
  AnySet a = compile(text);
  AnySet b = compile(text);
  EXPECT_NE(a.get<km::ModelUid>().value, b.get<km::ModelUid>().value);
  EXPECT_NE(a.get<km::ModelUid>().value, packed->get<km::ModelUid>().value);
  const std::vector<Real> sa = state_after(a, 200);
  EXPECT_TRUE(bitwise_equal(sa, state_after(b, 200)));
  EXPECT_TRUE(bitwise_equal(sa, state_after(*packed, 200)));
}

struct Sink : kavelune_mesh_cooking::CompileProgressSink {
  std::vector<kavelune_mesh_cooking::ProgressEvent> events;
  bool fail = false;
  void report(const kavelune_mesh_cooking::ProgressEvent& e) override {
    events.push_back(e);
    if (fail) throw std::runtime_error("sink broke");
  }
};

TEST(CompileModel, ReportsCompileProgressAndSurvivesAFailingSink) {
  const kavel_log::testing::ExpectLog logged0(kavel_log::Level::Warn,
                                              "zovizazu_ra::compile::progress", "panicked");

  for (bool fail : {false, true}) {
    Sink sink;
    sink.fail = fail;
    ASSERT_TRUE(compile_model(read(kPendulum), &sink));
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].stage, "compile");
    EXPECT_EQ(sink.events[0].fraction, 0.0f);
    EXPECT_EQ(sink.events[1].fraction, 1.0f);
  }
}

}  // namespace
}  // namespace kavelune
