// Milliseconds per load of the humanoid-like model from file into a World,
// alternating with MuJoCo's mj_loadXML of the same file (which also builds
// its model), one run of many rounds; prints each side's best and median.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common-compiler/file_reader.h"
#include "mjcf2kvx/compile.h"
#include "mjcf2kvx/testing/humanoid.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s best %.3f ms  median %.3f ms\n", what, v.front(), v[v.size() / 2]);
}

struct Sizes {
  int nq = 0, nv = 0, ngeom = 0;
};
void count(const brevant_scene_descriptor::Link& l, Sizes& s) {
  s.ngeom += static_cast<int>(l.geoms.size());
  for (const auto& j : l.joints) {
    const bool ball = j.type_ == brevant_scene_descriptor::JointType::Ball;
    s.nq += ball ? 4 : 1;
    s.nv += ball ? 3 : 1;
  }
  for (const auto& c : l.children) count(c, s);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv_mjcf_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "walker.xml";
  std::ofstream(file) << mjcf2kvx::testing::humanoid_xml();
  auto& reader = common_compiler::file_asset_reader();
  constexpr int kRounds = 200;
  std::vector<double> ours, theirs;
  Sizes sizes;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto w = mjcf2kvx::load_mjcf_file(file, reader);
    ours.push_back(ms_since(t0));
    if (!w) {
      std::fprintf(stderr, "load failed: %s\n", w.error().text().c_str());
      return 1;
    }
    if (i == 0) {
      sizes.ngeom = static_cast<int>(w->hierarchy.geoms.size());
      for (const auto& b : w->hierarchy.bodies) {
        if (b.free) sizes.nq += 7, sizes.nv += 6;
        count(b.link, sizes);
      }
    }
#ifdef KAVEL_HAVE_MUJOCO
    char error[1000] = "";
    t0 = std::chrono::steady_clock::now();
    mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
    theirs.push_back(ms_since(t0));
    if (m == nullptr) {
      std::fprintf(stderr, "mj_loadXML failed: %s\n", error);
      return 1;
    }
    if (i == 0) std::printf("MuJoCo: nq %d nv %d ngeom %d\n", m->nq, m->nv, m->ngeom);
    mj_deleteModel(m);
#endif
  }
  std::printf("ours:   nq %d nv %d ngeom %d\n", sizes.nq, sizes.nv, sizes.ngeom);
  report("World from file (ours)", ours);
  if (!theirs.empty()) report("mj_loadXML (MuJoCo)", theirs);
  fs::remove_all(dir);
  return 0;
}
