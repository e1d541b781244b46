// A generated 40-link robot carrying 80 visual meshes of 2,000 triangles,
// written as usda, as usdc and as its MJCF twin. Prints the best time of
// each stage of the USD road (stage open, conversion, model compile) for
// both USD forms, beside our MJCF road (load, compile) and MuJoCo's
// mj_loadXML of the twin when it is available. Target: the usdc road within
// 2x of our MJCF road.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "brevant-usd-scene/usd_scene.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_scene.h"
#include "usd-reader/layer.h"
#include "usd-reader/testing/crate_writer.h"
#include "usd2kvx/usd2kvx.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

namespace fs = std::filesystem;
constexpr int kLinks = 40, kMeshesPerLink = 2, kRows = 25, kCols = 40;  // 2,000 triangles

template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(
        best,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// A closed tube of kRows x kCols quads split into triangles; `usd` picks the
// list syntax.
struct Grid {
  std::string points, indices, counts;
};
Grid tube(bool usd, double radius) {
  Grid g;
  for (int r = 0; r <= kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const double a = 2 * M_PI * c / kCols;
      const double x = radius * std::cos(a), y = radius * std::sin(a), z = 0.1 * r / kRows - 0.05;
      g.points += usd ? fmt::format("({:.5f},{:.5f},{:.5f}),", x, y, z)
                      : fmt::format("{:.5f} {:.5f} {:.5f} ", x, y, z);
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int a = r * kCols + c, b = r * kCols + (c + 1) % kCols;
      const int d = a + kCols, e = b + kCols;
      g.indices += usd ? fmt::format("{},{},{},{},{},{},", a, b, e, a, e, d)
                       : fmt::format("{} {} {} {} {} {} ", a, b, e, a, e, d);
      if (usd) g.counts += "3,3,";
    }
  }
  if (usd) {
    g.points.pop_back();
    g.indices.pop_back();
    g.counts.pop_back();
  }
  return g;
}

std::string robot_usda() {
  std::string s = "#usda 1.0\n(\n upAxis = \"Z\"\n)\ndef Xform \"R\" {\n";
  for (int i = 0; i < kLinks; ++i) {
    s += fmt::format(
        R"(def Xform "l{0}" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]) {{
  double3 xformOp:translate = (0, 0, {1})
  uniform token[] xformOpOrder = ["xformOp:translate"]
  float physics:mass = 1
  float3 physics:diagonalInertia = (0.01, 0.01, 0.01)
)",
        i, 10 - 0.2 * i);
    for (int m = 0; m < kMeshesPerLink; ++m) {
      const Grid g = tube(true, 0.03 + 0.01 * m);
      s += fmt::format(
          "  def Mesh \"m{}\" {{\n    point3f[] points = [{}]\n    int[] faceVertexCounts = "
          "[{}]\n    int[] faceVertexIndices = [{}]\n  }}\n",
          m, g.points, g.counts, g.indices);
    }
    s += "}\n";
    s += fmt::format(R"(def PhysicsRevoluteJoint "j{0}" {{
  {1}rel physics:body1 = </R/l{0}>
  uniform token physics:axis = "{2}"
  point3f physics:localPos1 = (0, 0, 0.1)
  point3f physics:localPos0 = (0, 0, {3})
}}
)",
                     i, i ? fmt::format("rel physics:body0 = </R/l{}>\n  ", i - 1) : "",
                     i % 2 ? "X" : "Y", i ? -0.1 : 10.1);
  }
  return s + "}\n";
}

std::string robot_mjcf() {
  std::string assets, bodies, close;
  // One mesh asset per geom, as the USD stage has one mesh per prim.
  for (int i = 0; i < kLinks; ++i) {
    for (int m = 0; m < kMeshesPerLink; ++m) {
      const Grid g = tube(false, 0.03 + 0.01 * m);
      assets +=
          fmt::format(R"(<mesh name="m{}_{}" vertex="{}" face="{}"/>)", i, m, g.points, g.indices);
    }
  }
  for (int i = 0; i < kLinks; ++i) {
    bodies += fmt::format(
        R"(<body name="l{0}" pos="0 0 {1}"><joint name="j{0}" pos="0 0 0.1" axis="{2}"/>
<inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>)",
        i, i ? -0.2 : 10.0, i % 2 ? "1 0 0" : "0 1 0");
    for (int m = 0; m < kMeshesPerLink; ++m)
      bodies +=
          fmt::format(R"(<geom type="mesh" mesh="m{}_{}" contype="0" conaffinity="0"/>)", i, m);
    close += "</body>";
  }
  return fmt::format(R"(<mujoco model="robot"><compiler angle="radian"/>
<asset>{}</asset><worldbody>{}{}</worldbody></mujoco>)",
                     assets, bodies, close);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "kavel_usd_convert_bench";
  fs::create_directories(dir);
  const std::string usda = robot_usda();
  auto layer = usd_reader::parse_usda(usda, "robot.usda");
  if (!layer) die(layer.error());
  const std::string usdc = usd_reader::testing::write_usdc(**layer);
  std::ofstream(dir / "robot.usda") << usda;
  std::ofstream(dir / "robot.usdc", std::ios::binary) << usdc;
  const std::string xml = robot_mjcf();
  std::ofstream(dir / "robot.xml") << xml;
  std::printf(
      "robot: %d links, %d meshes of %d triangles; usda %.1f MB, usdc %.1f MB, MJCF %.1f MB\n",
      kLinks, kLinks * kMeshesPerLink, 2 * kRows * kCols, usda.size() / 1e6, usdc.size() / 1e6,
      xml.size() / 1e6);

  constexpr int kRuns = 5;
  double road[2] = {};
  for (int f = 0; f < 2; ++f) {
    const std::string path = (dir / (f ? "robot.usdc" : "robot.usda")).string();
    const double open = best_ms(kRuns, [&] {
      if (!brevant_usd_scene::open_usd_scene_stage(path)) die("open failed");
    });
    brevant_scene_descriptor::World world;
    const double convert = best_ms(kRuns, [&] {
      auto r = usd2kvx::convert_usd_stage(path);
      if (!r) die(r.error());
      world = std::move(r->world);
    });
    std::size_t links = 0;
    for (const auto& b : world.hierarchy.bodies) {
      std::vector<const brevant_scene_descriptor::Link*> st{&b.link};
      while (!st.empty()) {
        const auto* l = st.back();
        st.pop_back();
        ++links;
        for (const auto& c : l->children) st.push_back(&c);
      }
    }
    const double compile = best_ms(kRuns, [&] {
      if (!kavelune::compile_model(world)) die("compile failed");
    });
    road[f] = convert + compile;
    std::printf(
        "%s: open %.1f ms, conversion %.1f ms (open included), compile %.1f ms, road %.1f ms"
        " (%zu links, %zu mesh assets, %zu actuators)\n",
        f ? "usdc" : "usda", open, convert, compile, road[f], links, world.assets.meshes.size(),
        world.actuators.size());
  }
  brevant_scene_descriptor::World mj_world;
  const double load = best_ms(kRuns, [&] {
    auto w = kavelune::load_world_from_file(dir / "robot.xml");
    if (!w) die(w.error().text());
    mj_world = std::move(*w);
  });
  const double compile = best_ms(kRuns, [&] {
    if (!kavelune::compile_model(mj_world)) die("compile failed");
  });
  std::printf("our MJCF: load %.1f ms, compile %.1f ms, road %.1f ms (%zu mesh assets)\n", load,
              compile, load + compile, mj_world.assets.meshes.size());
  std::printf("usdc road / MJCF road: %.2f (target <= 2)\n", road[1] / (load + compile));
#ifdef KAVEL_HAVE_MUJOCO
  char err[512] = {};
  const std::string xml_path = (dir / "robot.xml").string();
  const double mj = best_ms(kRuns, [&] {
    mjModel* m = mj_loadXML(xml_path.c_str(), nullptr, err, sizeof err);
    if (!m) die(err);
    mj_deleteModel(m);
  });
  std::printf("MuJoCo mj_loadXML: %.1f ms\n", mj);
#endif
  fs::remove_all(dir);
  return 0;
}
