#pragma once
// brevant-parallel: the one process-wide worker pool and the fork-join over
// world selections that runs on it.
//
// The pool is a oneTBB arena with one slot per worker and none reserved for
// outside threads, created once per process (explicitly by
// `init_shared_thread_pool`, or with defaults by the first
// `shared_thread_pool`) and never resized, replaced or shut down.
//
// Pinning: with core ids, worker i runs on core_ids[i % len]; with neither a
// count nor ids, worker i runs on the i-th processor available to the
// process; with a count alone nothing is pinned. oneTBB shares its worker
// threads between arenas, so the pinning is applied by an observer of this
// arena only: a worker is pinned (by its slot index) when it enters the
// arena and gets its previous mask back when it leaves. Pinning therefore
// never leaks into other arenas or threads, and it holds for every piece of
// work the pool runs.
//
// Jobs: `SharedPool::run` runs a job inline when the calling thread is a
// worker of this pool; otherwise the job is queued into the arena and the
// caller blocks (without joining the work) until it is done. An exception
// thrown by the job is thrown again in the caller.
//
// Threading: every function here is safe from any thread. After creation,
// obtaining the pool is one atomic load.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brevant_parallel {

struct ThreadPoolConfig {
  // 0 counts as absent.
  std::optional<std::size_t> num_threads;
  // Order kept, duplicates allowed.
  std::optional<std::vector<std::size_t>> core_ids;
};

struct ThreadPoolInitError {
  enum class Kind {
    UnsupportedPlatform,
    EmptyCoreIds,
    NoAvailableCoreIds,
    UnknownCoreId,
    AlreadyInitialized,
    BuildPool,
  };
  ThreadPoolInitError(Kind k, std::size_t id = 0, std::string why = {})
      : kind(k), core_id(id), cause(std::move(why)) {}

  Kind kind;
  std::size_t core_id;  // UnknownCoreId
  std::string cause;    // BuildPool

  std::string to_string() const;
  std::string_view debug_name() const;
};

class SharedPool {
 public:
  ~SharedPool();
  SharedPool(const SharedPool&) = delete;
  SharedPool& operator=(const SharedPool&) = delete;

  std::size_t num_threads() const;
  // True on a worker thread while it works for this pool.
  bool is_current_thread_worker() const;

  // Runs `job` on the pool (see the header note) and rethrows its exception.
  // `job` is called by reference; nothing is copied or allocated for it.
  template <class Job>
  void run(Job&& job) {
    run_erased(static_cast<void*>(&job),
               [](void* j) { (*static_cast<std::remove_reference_t<Job>*>(j))(); });
  }

  struct Impl;

 private:
  friend struct PoolFactory;
  explicit SharedPool(std::unique_ptr<Impl> impl);
  void run_erased(void* job, void (*call)(void*));
  std::unique_ptr<Impl> impl_;
};

std::expected<void, ThreadPoolInitError> init_shared_thread_pool(const ThreadPoolConfig& config);

// The pool, built with the default settings on first use. A failure to build
// the default pool is fatal.
SharedPool& shared_thread_pool();

// Processors the process may run on, ascending; nothing when the query fails.
std::optional<std::vector<std::size_t>> available_core_ids();

// Restricts the calling thread to one processor; false when refused.
bool bind_current_thread_to_core(std::size_t core_id);

}  // namespace brevant_parallel
