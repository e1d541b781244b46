#pragma once
// The thread sweep of the batch benchmarks. The shared pool is sized once per
// process, so without --threads=N the binary runs itself once with 1 and once
// with 16 threads, failing when a run fails. With --threads=N it sizes the
// pool, runs the Google Benchmark cases and calls `report(threads)`, which
// prints the run's CSV lines.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brevant-parallel/thread_pool.h"

namespace bench_common {

// The thread count of this run, set by thread_sweep_main before the cases
// run (1 until then), for cases that give a peer the same thread count.
inline std::size_t& sweep_threads() {
  static std::size_t threads = 1;
  return threads;
}

// Runs `self` again for each thread count; fails when a run fails.
inline int rerun_per_thread_count(const char* self, int argc, char** argv) {
  int status = 0;
  for (int threads : {1, 16}) {
    std::string cmd = std::string(self) + " --threads=" + std::to_string(threads);
    for (int i = 1; i < argc; ++i) cmd += std::string(" '") + argv[i] + "'";
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) status = 1;
  }
  return status;
}

// The whole main() of a sweeping benchmark binary.
template <class Report>
int thread_sweep_main(int argc, char** argv, Report&& report) {
  std::size_t threads = 0;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = std::strtoul(argv[i] + 10, nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (threads == 0) {
    // The shell that std::system starts must be given this binary's path.
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = '\0';
    return rerun_per_thread_count(self, argc, argv);
  }

  sweep_threads() = threads;
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = threads;
  if (!brevant_parallel::init_shared_thread_pool(config)) {
    std::fprintf(stderr, "could not size the shared pool to %zu threads\n", threads);
    return 1;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(threads);
  return 0;
}

}  // namespace bench_common
