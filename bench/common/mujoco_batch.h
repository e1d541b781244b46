#pragma once
// MuJoCo's side of the benchmarks that set our engine beside it (Debian's
// libmujoco-dev, a benchmark-only dependency): a batch of worlds of one MJCF
// twin started from our world's joint positions, and a timed pass over the
// worlds split evenly over plain threads.

#include <mujoco/mujoco.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"

namespace bench_common {

// Our joint positions in link order as MuJoCo's in body order: the free
// joint's translation is absolute there (the twin's initial body position is
// our joint frame) and quaternions go from (x, y, z, w) to (w, x, y, z).
inline std::vector<mjtNum> mujoco_qpos(const mjModel* m, const kavelune_core::AnySet& model,
                                       const kavelune_core::AnySet& world) {
  namespace km = kavelune_core::model;
  std::vector<mjtNum> out;
  const auto& q = world.get<kavelune_core::data::DofKinematics>().dof_pos;
  for (const km::SceneJoint& j : model.get<km::LowPhyScene>().joints) {
    const std::size_t at = j.dof_pos_index;
    switch (j.kind) {
      case km::JointKind::T3:
        for (int k = 0; k < 3; ++k) out.push_back(q.at(at + k) + m->qpos0[out.size()]);
        break;
      case km::JointKind::R3:
        out.push_back(q.at(at + 3));
        for (int k = 0; k < 3; ++k) out.push_back(q.at(at + k));
        break;
      case km::JointKind::Hinge:
      case km::JointKind::Slide:
        out.push_back(q.at(at));
        break;
      default:
        break;
    }
  }
  if (out.size() != std::size_t(m->nq)) {
    std::fprintf(stderr, "the MJCF twin has %d positions, ours %zu\n", m->nq, out.size());
    std::exit(1);
  }
  return out;
}

// `count` worlds of the twin at `path`, each at `qpos`.
struct MujocoBatch {
  mjModel* m = nullptr;
  std::vector<mjData*> worlds;

  MujocoBatch(const char* path, std::size_t count) {
    char error[1000] = "";
    m = mj_loadXML(path, nullptr, error, sizeof error);
    if (m == nullptr) {
      std::fprintf(stderr, "MJCF %s: %s\n", path, error);
      std::exit(1);
    }
    for (std::size_t w = 0; w < count; ++w) worlds.push_back(mj_makeData(m));
  }
  MujocoBatch(const MujocoBatch&) = delete;
  MujocoBatch& operator=(const MujocoBatch&) = delete;
  ~MujocoBatch() {
    for (mjData* d : worlds) mj_deleteData(d);
    mj_deleteModel(m);
  }
  void reset(const std::vector<mjtNum>& qpos) {
    for (mjData* d : worlds) {
      mj_resetData(m, d);
      std::copy(qpos.begin(), qpos.end(), d->qpos);
    }
  }
  // Seconds taken by `passes` passes of `op(m, d)` over every world, the
  // worlds split evenly over `threads` threads.
  template <class Op>
  double time(std::size_t threads, int passes, Op&& op) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    const std::size_t n = worlds.size();
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const std::size_t lo = n * t / threads, hi = n * (t + 1) / threads;
        for (int p = 0; p < passes; ++p) {
          for (std::size_t w = lo; w < hi; ++w) op(m, worlds[w]);
        }
      });
    }
    for (auto& th : pool) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

}  // namespace bench_common
