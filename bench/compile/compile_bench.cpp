// ms per compile of a kvx JSON scene of 100 capsule humanoids on a plane
// (JSON read + model compile), next to MuJoCo's mj_loadXML of the same scene
// written as MJCF. Goal: no slower.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavelune/compile/compile_model.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

// One limb: upper capsule on two hinges, lower capsule on one.
struct Limb {
  const char* name;
  float x, y, z;  // attachment on the torso
  float dz;       // capsule direction along z (-1 down, +1 up)
};
constexpr Limb kLimbs[] = {{"larm", 0, 0.2f, 0.3f, -1},
                           {"rarm", 0, -0.2f, 0.3f, -1},
                           {"lleg", 0, 0.1f, -0.3f, -1},
                           {"rleg", 0, -0.1f, -0.3f, -1}};

constexpr const char* kMaterial =
    R"("physics_material": {"contact_model": {"Impedance": {"spring": {"k": 2500, "d": 100},
       "impedance": {"d0": 0.9, "dmax": 0.95, "width": 0.001, "middle": 0.5, "power": 2}}},
       "force_mix": 1, "density": 1000, "friction": [1, 0.005, 0.0001], "condim": 3})";

std::string capsule_json(float r, float half, float z) {
  return fmt::format(R"({{"shape": "Capsule", "size": [{}, {}, 0], "position": [0, 0, {}], {}}})",
                     r, half, z, kMaterial);
}

std::string hinge_json(const std::string& name, int axis) {
  return fmt::format(R"({{"name": "{}", "axis": [{}, {}, {}]}})", name, int(axis == 0),
                     int(axis == 1), int(axis == 2));
}

std::string kvx_scene(int n) {
  std::string bodies;
  for (int h = 0; h < n; ++h) {
    const std::string p = fmt::format("h{}_", h);
    std::string limbs;
    for (const Limb& l : kLimbs) {
      const std::string lower = fmt::format(
          R"({{"name": "{0}{1}_lower", "local_translation": [0, 0, {2}], "joints": [{3}],
              "geoms": [{4}]}})",
          p, l.name, 0.3f * l.dz, hinge_json(p + l.name + "_knee", 1),
          capsule_json(0.04f, 0.1f, 0.15f * l.dz));
      limbs += fmt::format(
          R"({}{{"name": "{}{}_upper", "local_translation": [{}, {}, {}],
              "joints": [{}, {}], "geoms": [{}], "children": [{}]}})",
          limbs.empty() ? "" : ", ", p, l.name, l.x, l.y, l.z, hinge_json(p + l.name + "_x", 0),
          hinge_json(p + l.name + "_y", 1), capsule_json(0.05f, 0.1f, 0.15f * l.dz), lower);
    }
    bodies += fmt::format(
        R"({}{{"link": {{"name": "{}torso", "local_translation": [{}, {}, 1.3],
            "geoms": [{}], "children": [{{"name": "{}head", "local_translation": [0, 0, 0.5],
            "geoms": [{{"shape": "Sphere", "size": [0.1, 0, 0], {}}}]}}, {}]}},
            "free": {{"friction_loss": 0, "armature": 0}}}})",
        h == 0 ? "" : ", ", p, (h % 10) * 1.5, (h / 10) * 1.5, capsule_json(0.1f, 0.2f, 0), p,
        kMaterial, limbs);
  }
  return fmt::format(
      R"({{"simulate_option": {{"timestep": 0.002, "constraint_solver_iterations": 100,
          "constraint_solver_tolerance": 1e-8, "friction_model": 4, "solver_type": "PGS",
          "disable_constraints": false, "disable_contacts": false, "disable_actuators": false,
          "disable_frictionloss": false, "disable_equality": false, "disable_limit": false,
          "disable_damping": false, "disable_gravity": false, "safty_damping_clamp": true}},
         "hierarchy": {{"bodies": [{}], "geoms": [{{"shape": "InfinitePlane",
          "collision_mask": {{"collide_group": 1, "collide_with": 4294967295}}}}]}}}})",
      bodies);
}

std::string mjcf_capsule(float r, float half, float z) {
  return fmt::format(R"(<geom type="capsule" size="{} {}" pos="0 0 {}"/>)", r, half, z);
}

std::string mjcf_scene(int n) {
  std::string out = R"(<mujoco model="crowd"><option timestep="0.002"/><worldbody>
<geom type="plane" size="0 0 1"/>
)";
  for (int h = 0; h < n; ++h) {
    const std::string p = fmt::format("h{}_", h);
    out += fmt::format(R"(<body name="{}torso" pos="{} {} 1.3"><freejoint/>{}
<body name="{}head" pos="0 0 0.5"><geom type="sphere" size="0.1"/></body>
)",
                       p, (h % 10) * 1.5, (h / 10) * 1.5, mjcf_capsule(0.1f, 0.2f, 0), p);
    for (const Limb& l : kLimbs) {
      out += fmt::format(
          R"(<body name="{0}{1}_upper" pos="{2} {3} {4}"><joint name="{0}{1}_x" axis="1 0 0"/>
<joint name="{0}{1}_y" axis="0 1 0"/>{5}
<body name="{0}{1}_lower" pos="0 0 {6}"><joint name="{0}{1}_knee" axis="0 1 0"/>{7}</body></body>
)",
          p, l.name, l.x, l.y, l.z, mjcf_capsule(0.05f, 0.1f, 0.15f * l.dz), 0.3f * l.dz,
          mjcf_capsule(0.04f, 0.1f, 0.15f * l.dz));
    }
    out += "</body>\n";
  }
  return out + "</worldbody></mujoco>\n";
}

template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string text = kvx_scene(100);
  std::printf("kvx document: %.2f MB, 100 humanoids of 10 links\n", text.size() / 1048576.0);
  const double ours = best_ms(5, [&] {
    auto world = brevant_scene_descriptor::parse_world_json(text);
    if (!world) {
      std::fprintf(stderr, "read failed: %s\n", world.error().text().c_str());
      std::exit(1);
    }
    auto model = kavelune::compile_model(std::move(*world));
    if (!model) {
      std::fprintf(stderr, "compile failed: %s\n", model.error().message().c_str());
      std::exit(1);
    }
  });
  std::printf("kvx JSON read + compile_model:        %8.2f ms per compile\n", ours);

#ifdef KAVEL_HAVE_MUJOCO
  const auto path = std::filesystem::temp_directory_path() / "kavel_compile_bench.xml";
  std::ofstream(path) << mjcf_scene(100);
  char error[1000] = "";
  const double theirs = best_ms(3, [&] {
    mjModel* m = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    if (!m) {
      std::fprintf(stderr, "mj_loadXML failed: %s\n", error);
      std::exit(1);
    }
    mj_deleteModel(m);
  });
  std::filesystem::remove(path);
  std::printf("MuJoCo mj_loadXML of the same scene:  %8.2f ms per load\n", theirs);
#endif
  return 0;
}
