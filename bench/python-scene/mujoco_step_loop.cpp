// ns per mj_step of an MJCF file in a plain C++ loop: the baseline that the
// Python benchmark subtracts from MuJoCo's per-call time through ctypes.
#include <mujoco/mujoco.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s model.xml steps\n", argv[0]);
    return 2;
  }
  char error[1000] = "";
  mjModel* m = mj_loadXML(argv[1], nullptr, error, sizeof error);
  if (m == nullptr) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  mjData* d = mj_makeData(m);
  const long steps = std::atol(argv[2]);
  for (long i = 0; i < 1000; ++i) mj_step(m, d);
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < steps; ++i) mj_step(m, d);
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%.1f\n", std::chrono::duration<double, std::nano>(t1 - t0).count() / steps);
  mj_deleteData(d);
  mj_deleteModel(m);
  return 0;
}
