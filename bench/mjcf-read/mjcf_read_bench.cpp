// Reads ~1 MB of generated MJCF (100 humanoid-like models) and prints the
// time and throughput of our pugixml parse plus record read, beside MuJoCo's
// mj_loadXML of the same file when it is available.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mjcf-parser/mjcf.h"
#include "mjcf_document.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {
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
  const std::string text = mjcf_bench::generate(100);
  const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("document: %.2f MB, 100 models\n", mb);

  std::size_t bodies = 0;
  const double ours = best_ms(10, [&] {
    auto r = mjcf_parser::read_mjcf_mujoco(text);
    if (!r) {
      std::fprintf(stderr, "read failed: %s\n", r.error().message().c_str());
      std::exit(1);
    }
    bodies = r->model.bodies.at(0).body.child_nodes.size();
  });
  std::printf("mjcf-parser read (pugixml parse + records): %8.2f ms  %7.1f MB/s  (%zu nodes)\n",
              ours, mb / (ours / 1000.0), bodies);

#ifdef KAVEL_HAVE_MUJOCO
  const auto path = std::filesystem::temp_directory_path() / "kavel_mjcf_read_bench.xml";
  std::ofstream(path) << text;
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
  std::printf("MuJoCo mj_loadXML (parse + compile):        %8.2f ms  %7.1f MB/s\n", theirs,
              mb / (theirs / 1000.0));
#endif
  return 0;
}
