// Milliseconds per load of two generated URDF files, written to a temporary
// directory: a flat 7-dof arm with STL meshes beside it and a 200-link tree
// of primitive shapes. Ours is the file read, the URDF read and the
// conversion into the kvx World with its package resolution (the model
// compile is not part of it yet); MuJoCo's is mj_loadXML of the same file.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "urdf2kvx/urdf2kvx.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;

void write_tetra_stl(const fs::path& p) {
  const float v[4][3] = {{0, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}, {0, 0, 0.05f}};
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  std::string out(80, '\0');
  const std::uint32_t n = 4;
  out.append(reinterpret_cast<const char*>(&n), 4);
  for (const auto& f : faces) {
    const float normal[3] = {0, 0, 0};
    out.append(reinterpret_cast<const char*>(normal), 12);
    for (int k : f) out.append(reinterpret_cast<const char*>(v[k]), 12);
    out.append(2, '\0');
  }
  std::ofstream(p, std::ios::binary) << out;
}

std::string inertial() {
  return "<inertial><origin xyz='0 0 0.05'/><mass value='1'/><inertia ixx='0.01' ixy='0' "
         "ixz='0' iyy='0.01' iyz='0' izz='0.01'/></inertial>";
}

std::string joint(int i, int parent, const char* kind, const std::string& prefix) {
  return "<joint name='j" + std::to_string(i) + "' type='" + kind + "'><parent link='" + prefix +
         std::to_string(parent) + "'/><child link='" + prefix + std::to_string(i) +
         "'/><origin xyz='0 0 0.1' rpy='0 0.1 0'/><axis xyz='0 1 0'/>"
         "<limit lower='-1' upper='1' effort='10' velocity='1'/><dynamics damping='0.1'/></joint>";
}

std::string arm() {
  const char* kinds[] = {"revolute",  "revolute", "continuous", "revolute",
                         "prismatic", "revolute", "revolute"};
  std::string xml = "<robot name='arm'>";
  for (int i = 0; i <= 7; ++i) {
    const std::string mesh = "link" + std::to_string(i) + ".stl";
    xml += "<link name='link" + std::to_string(i) + "'>" + inertial() +
           "<visual><geometry><mesh filename='" + mesh +
           "'/></geometry></visual>"
           "<collision><geometry><mesh filename='" +
           mesh + "'/></geometry></collision></link>";
    if (i > 0) xml += joint(i, i - 1, kinds[i - 1], "link");
  }
  return xml + "</robot>";
}

std::string tree(int links) {
  std::string xml =
      "<robot name='tree'><material name='grey'><color rgba='.5 .5 .5 1'/></material>";
  for (int i = 0; i < links; ++i) {
    xml += "<link name='l" + std::to_string(i) + "'>" + inertial() +
           "<visual><origin xyz='0 0 0.05'/><geometry><box size='0.02 0.02 0.1'/></geometry>"
           "<material name='grey'/></visual><collision><origin xyz='0 0 0.05'/><geometry>"
           "<cylinder radius='0.01' length='0.08'/></geometry></collision></link>";
    if (i > 0) xml += joint(i, (i - 1) / 2, "revolute", "l");
  }
  return xml + "</robot>";
}

double ms_per_call(const std::function<void()>& f) {
  using clock = std::chrono::steady_clock;
  int n = 0;
  const auto start = clock::now();
  do {
    f();
    ++n;
  } while (clock::now() - start < std::chrono::milliseconds(700));
  return std::chrono::duration<double, std::milli>(clock::now() - start).count() / n;
}

void bench(const char* label, const fs::path& file) {
  std::size_t joints = 0, bodies = 0;
  const double ours = ms_per_call([&] {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto w = urdf::load_urdf_quiet(bytes, file, common_compiler::file_asset_reader());
    if (!w) {
      std::fprintf(stderr, "%s: %s\n", label, w.error().text().c_str());
      std::exit(1);
    }
    joints = w->world.actuators.size();
    bodies = w->world.hierarchy.bodies.size();
  });
  std::printf("%-16s kvx World    %8.3f ms/load  (%zu bodies, %zu motors)\n", label, ours, bodies,
              joints);
#ifdef KAVEL_HAVE_MUJOCO
  int njnt = 0, nbody = 0;
  const double theirs = ms_per_call([&] {
    char error[1000] = "";
    mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
    if (!m) {
      std::fprintf(stderr, "%s: MuJoCo: %s\n", label, error);
      std::exit(1);
    }
    njnt = m->njnt;
    nbody = m->nbody;
    mj_deleteModel(m);
  });
  std::printf("%-16s mj_loadXML   %8.3f ms/load  (%d bodies, %d joints)\n", label, theirs, nbody,
              njnt);
#endif
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("urdf-load-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  for (int i = 0; i <= 7; ++i) write_tetra_stl(dir / ("link" + std::to_string(i) + ".stl"));
  std::ofstream(dir / "arm.urdf") << arm();
  std::ofstream(dir / "tree.urdf") << tree(200);
  bench("flat 7-dof arm", dir / "arm.urdf");
  bench("200-link tree", dir / "tree.urdf");
  fs::remove_all(dir);
}
