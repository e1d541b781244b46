// Scene faults found by the compile, each one error naming its element.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavel-log/testing/log_check.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/testing/kvx_text.h"

namespace kavelune {
namespace {

namespace bsd = brevant_scene_descriptor;

// A two-hinge arm "shoulder"/"elbow" on one link with a sphere, and a free ball.
bsd::World base() {
  auto w = bsd::parse_world_json(testing::world_json(R"({"bodies": [
      {"link": {"name": "upper", "joints": [{"name": "shoulder", "axis": [0, 1, 0]},
                                             {"name": "elbow", "axis": [1, 0, 0]}],
                "geoms": [{"shape": "Sphere", "size": [0.05, 0, 0], "position": [0, 0, -1]}]}},
      {"link": {"name": "ball", "local_translation": [2, 0, 1],
                "geoms": [{"shape": "Sphere", "size": [0.1, 0, 0]}]},
       "free": {"friction_loss": 0, "armature": 0}}]})"));
  if (!w) throw std::runtime_error(w.error().text());
  return std::move(*w);
}

bsd::MeshData bad_mesh(int fault) {
  bsd::MeshData m;
  for (int i = 0; i < 5; ++i)
    m.vertices.push_back({{float(i & 1), float(i >> 1 & 1), float(i >> 2)}});
  m.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 1, 2}}, {{1, 3, 4}}};
  if (fault == 0) (*m.triangles)[1][2] = 9;
  if (fault == 1) m.normal = bsd::VecArray<bsd::Vec3f>(4, bsd::Vec3f{{0, 0, 1}});
  return m;
}

void mesh_geom_on(bsd::World& w, bsd::MeshData data) {
  bsd::MeshAsset a;
  a.source.value = bsd::MeshSource::Buffer{std::move(data)};
  w.assets.meshes["m"] = a;
  bsd::Geometry g;
  g.shape = bsd::ShapeType::Mesh;
  g.mesh = "m";
  w.hierarchy.geoms.push_back(g);
}

void hfield(bsd::World& w, std::size_t samples) {
  bsd::HFieldSource h;
  h.ncol = h.nrow = 17;
  h.size = {2, 2};
  h.height_scale = 1;
  h.source_type.value = bsd::HFieldSourceType::Buffer{std::vector<float>(samples, 0.0f), "t"};
  w.assets.hfields["terrain"] = h;
}

struct Case {
  const char* what;
  std::function<void(bsd::World&)> change;
  std::string text;
};

TEST(CompileErrors, EachFaultIsOneTextNamingItsElement) {
  const kavel_log::testing::ExpectLog logged0(kavel_log::Level::Warn, "zovizazu_ra::kvx2model",
                                              "skipping invalid mesh asset");

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"dmax 0",
       [](bsd::World& w) {
         w.hierarchy.bodies[0].link.joints[1].limit_force.value =
             bsd::ConstraintForceModel::Impedance{
                 {bsd::StiffnessDamping{1, 1}, bsd::Impedance{0.9f, 0, 0.001f, 0.5f, 2}}};
       },
       "Invalid impedance at hierarchy.bodies[0].link.joints[1].limit_force (joint \"elbow\"): "
       "assertion failed: slf.dmax > 0.0"},
      {"material impedance",
       [](bsd::World& w) {
         auto& m = w.hierarchy.bodies[1].link.geoms[0].physics_material.contact_model.value;
         std::get<bsd::ConstraintForceModel::Impedance>(m).value.impedance.power = 0.5f;
       },
       "Invalid impedance at hierarchy.bodies[1].link.geoms[0].physics_material.contact_model "
       "(geometry \"<unnamed>\"): assertion failed: slf.power >= 1.0"},
      {"timestep 0", [](bsd::World& w) { w.simulate_option.timestep = 0; },
       "Invalid timestep at simulate_option.timestep: 0 (must be finite and above 0)"},
      {"timestep -0.01", [](bsd::World& w) { w.simulate_option.timestep = -0.01f; },
       "Invalid timestep at simulate_option.timestep: -0.01 (must be finite and above 0)"},
      {"timestep NaN", [nan](bsd::World& w) { w.simulate_option.timestep = nan; },
       "Invalid timestep at simulate_option.timestep: NaN (must be finite and above 0)"},
      {"zero axis", [](bsd::World& w) { w.hierarchy.bodies[0].link.joints[0].axis = {}; },
       "Invalid joint axis at hierarchy.bodies[0].link.joints[0].axis (joint \"shoulder\"): the "
       "axis has no direction"},
      {"non-finite density",
       [nan](bsd::World& w) { w.hierarchy.bodies[0].link.geoms[0].physics_material.density = nan; },
       "Invalid inertia for Geometry index 0 (\"<unnamed>\") on Link at link index 0 "
       "(\"upper\"): Geometry density must be finite"},
      {"massless moving link", [](bsd::World& w) { w.hierarchy.bodies[0].link.geoms.clear(); },
       "Dynamic link \"upper\" must have positive mass, got 0"},
      {"triangle index 9 of 5 vertices", [](bsd::World& w) { mesh_geom_on(w, bad_mesh(0)); },
       "Mesh cooking failed: failed to canonicalize mesh source \"m\" submesh \"m\": mesh "
       "\"memory:m#m\" triangle 1 index 9 is out of range for 5 vertices"},
      {"normals one short", [](bsd::World& w) { mesh_geom_on(w, bad_mesh(1)); },
       "Mesh cooking failed: failed to canonicalize mesh source \"m\" submesh \"m\": mesh "
       "\"memory:m#m\" has inconsistent normal length: 4, expected 5"},
      {"17 x 17 height field of 288 samples", [](bsd::World& w) { hfield(w, 288); },
       "Invalid height field at assets.hfields[\"terrain\"] (hfield \"terrain\"): expected 17 x "
       "17 = 289 samples, got 288"},
      {"5 dof_pos values for 7 coordinates",
       [](bsd::World& w) {
         bsd::Keyframe k;
         k.name = "rest";
         k.dof_pos = {0, 0, 0, 0, 0};
         w.keyframes = {bsd::Keyframe{}, k};
       },
       "Invalid keyframe at keyframes[1].dof_pos (keyframe \"rest\"): 5 values for 9 position "
       "coordinates; expected a multiple of 9"},
      {"missing mesh of a fitted primitive",
       [](bsd::World& w) { w.hierarchy.bodies[0].link.geoms[0].mesh = "ghost"; },
       "Mesh not found in assets: ghost"},
  };
  ASSERT_TRUE(compile_model(base())) << "the base scene compiles";
  for (const Case& c : cases) {
    bsd::World w = base();
    c.change(w);
    auto r = compile_model(std::move(w));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.text) << c.what;
  }
}

TEST(CompileErrors, AnUnusedBadSubmeshOnlyWarnsAndWholeRowsPass) {
  const kavel_log::testing::ExpectLog logged0(kavel_log::Level::Warn, "zovizazu_ra::kvx2model",
                                              "skipping invalid mesh asset");

  bsd::World w = base();
  bsd::MeshAsset a;
  a.source.value = bsd::MeshSource::Buffer{bad_mesh(0)};
  w.assets.meshes["unused"] = a;
  bsd::Keyframe k;
  k.dof_pos.assign(18, 0.0f);  // two rows of 9
  k.dof_vel.assign(8, 0.0f);
  w.keyframes = {k};
  hfield(w, 289);
  auto r = compile_model(std::move(w));
  EXPECT_TRUE(r) << r.error().message();
}

}  // namespace
}  // namespace kavelune
