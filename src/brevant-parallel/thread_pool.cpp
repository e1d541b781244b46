#include "brevant-parallel/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <algorithm>
#include <latch>
#include <mutex>
#include <thread>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "kavel-log/log.h"
#include "kavel-utils/fatal.h"

namespace brevant_parallel {
namespace {

constexpr const char* kLogTarget = "brevant_parallel::thread_pool";

// The pool whose arena this thread is working in, and the affinity it had
// before the pool pinned it.
thread_local const SharedPool* t_current_pool = nullptr;
struct SavedMask {
  bool saved = false;
  cpu_set_t* mask = nullptr;
  std::size_t size = 0;
};
thread_local SavedMask t_saved_mask;

std::size_t cpu_set_capacity() {
  // Grows until the kernel accepts the size: machines may have more
  // processors than CPU_SETSIZE.
  static const std::size_t capacity = [] {
    for (std::size_t n = 1024;; n *= 2) {
      cpu_set_t* set = CPU_ALLOC(n);
      const std::size_t bytes = CPU_ALLOC_SIZE(n);
      const int rc = sched_getaffinity(0, bytes, set);
      CPU_FREE(set);
      if (rc == 0 || errno != EINVAL || n > (1u << 20)) return n;
    }
  }();
  return capacity;
}

void pin_worker_to_core(std::size_t index, const std::vector<std::size_t>& cores) {
  const std::size_t core = cores[index % cores.size()];
  if (!bind_current_thread_to_core(core)) {
    KAVEL_WARN(kLogTarget, "failed to bind worker thread {} to CPU core {}", index, core);
  }
}

class PinningObserver : public oneapi::tbb::task_scheduler_observer {
 public:
  PinningObserver(oneapi::tbb::task_arena& arena, const SharedPool* pool,
                  std::vector<std::size_t> cores)
      : oneapi::tbb::task_scheduler_observer(arena), pool_(pool), cores_(std::move(cores)) {
    observe(true);
  }
  ~PinningObserver() override { observe(false); }

  void on_scheduler_entry(bool is_worker) override {
    if (!is_worker) return;
    t_current_pool = pool_;
    if (cores_.empty()) return;
    SavedMask& saved = t_saved_mask;
    if (saved.mask == nullptr) {
      saved.size = cpu_set_capacity();
      saved.mask = CPU_ALLOC(saved.size);
    }
    saved.saved =
        pthread_getaffinity_np(pthread_self(), CPU_ALLOC_SIZE(saved.size), saved.mask) == 0;
    const int slot = oneapi::tbb::this_task_arena::current_thread_index();
    pin_worker_to_core(slot < 0 ? 0 : static_cast<std::size_t>(slot), cores_);
  }

  void on_scheduler_exit(bool is_worker) override {
    if (!is_worker) return;
    t_current_pool = nullptr;
    SavedMask& saved = t_saved_mask;
    if (saved.saved) {
      pthread_setaffinity_np(pthread_self(), CPU_ALLOC_SIZE(saved.size), saved.mask);
      saved.saved = false;
    }
  }

 private:
  const SharedPool* pool_;
  std::vector<std::size_t> cores_;
};

std::atomic<SharedPool*> g_pool{nullptr};
std::mutex g_default_mutex;

// oneTBB caps its worker threads at the allowed parallelism minus one (by
// default the processor count minus one). The pool gives no slot to outside
// threads, so it needs one worker thread per slot: raise the cap when needed.
// Kept for the life of the process.
void allow_workers(std::size_t count) {
  using oneapi::tbb::global_control;
  static std::mutex m;
  static std::unique_ptr<global_control> control;
  std::lock_guard lock(m);
  if (global_control::active_value(global_control::max_allowed_parallelism) < count + 1) {
    control = std::make_unique<global_control>(global_control::max_allowed_parallelism, count + 1);
  }
}

}  // namespace

struct SharedPool::Impl {
  std::size_t num_threads = 0;
  oneapi::tbb::task_arena arena;
  std::unique_ptr<PinningObserver> observer;
};

struct PoolFactory {
  static std::expected<SharedPool*, std::string> build(std::size_t count,
                                                       std::vector<std::size_t> pins) {
    try {
      allow_workers(count);
      auto impl = std::make_unique<SharedPool::Impl>();
      impl->num_threads = count;
      impl->arena.initialize(static_cast<int>(count), 0);
      auto* pool = new SharedPool(std::move(impl));
      pool->impl_->observer =
          std::make_unique<PinningObserver>(pool->impl_->arena, pool, std::move(pins));
      return pool;
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
};

SharedPool::SharedPool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SharedPool::~SharedPool() {
  impl_->observer.reset();
  impl_->arena.terminate();
}

std::size_t SharedPool::num_threads() const {
  return impl_->num_threads;
}

bool SharedPool::is_current_thread_worker() const {
  return t_current_pool == this;
}

void SharedPool::run_erased(void* job, void (*call)(void*)) {
  if (is_current_thread_worker()) {
    call(job);
    return;
  }
  std::exception_ptr error;
  std::latch done(1);
  impl_->arena.enqueue([&] {
    try {
      call(job);
    } catch (...) {
      error = std::current_exception();
    }
    done.count_down();
  });
  done.wait();
  if (error) std::rethrow_exception(error);
}

std::string ThreadPoolInitError::to_string() const {
  switch (kind) {
    case Kind::UnsupportedPlatform:
      return "CPU affinity is not supported on this target";
    case Kind::EmptyCoreIds:
      return "CPU affinity core list is empty";
    case Kind::NoAvailableCoreIds:
      return "no CPU cores are available for affinity binding";
    case Kind::UnknownCoreId:
      return fmt::format("CPU core id {} is not available", core_id);
    case Kind::AlreadyInitialized:
      return "the shared thread pool has already been initialized";
    case Kind::BuildPool:
      return "failed to initialize the shared thread pool: " + cause;
  }
  return {};
}

std::string_view ThreadPoolInitError::debug_name() const {
  static constexpr std::string_view kNames[] = {"UnsupportedPlatform", "EmptyCoreIds",
                                                "NoAvailableCoreIds",  "UnknownCoreId",
                                                "AlreadyInitialized",  "BuildPool"};
  return kNames[static_cast<int>(kind)];
}

std::optional<std::vector<std::size_t>> available_core_ids() {
  const std::size_t n = cpu_set_capacity();
  cpu_set_t* set = CPU_ALLOC(n);
  const std::size_t bytes = CPU_ALLOC_SIZE(n);
  std::optional<std::vector<std::size_t>> out;
  if (sched_getaffinity(0, bytes, set) == 0) {
    out.emplace();
    for (std::size_t i = 0; i < n; ++i) {
      if (CPU_ISSET_S(i, bytes, set)) out->push_back(i);
    }
  }
  CPU_FREE(set);
  return out;
}

bool bind_current_thread_to_core(std::size_t core_id) {
  // An id beyond every processor the kernel can report cannot be accepted;
  // refusing it here also keeps a wild id from sizing a huge mask.
  if (core_id >= cpu_set_capacity()) return false;
  const std::size_t n = cpu_set_capacity();
  cpu_set_t* set = CPU_ALLOC(n);
  const std::size_t bytes = CPU_ALLOC_SIZE(n);
  CPU_ZERO_S(bytes, set);
  CPU_SET_S(core_id, bytes, set);
  const bool ok = pthread_setaffinity_np(pthread_self(), bytes, set) == 0;
  CPU_FREE(set);
  return ok;
}

namespace {

// The available list (when the query works) and the worker count it implies.
std::pair<std::optional<std::vector<std::size_t>>, std::size_t> available() {
  auto ids = available_core_ids();
  if (ids && !ids->empty()) return {ids, ids->size()};
  const unsigned hw = std::thread::hardware_concurrency();
  return {std::nullopt, hw == 0 ? 1 : hw};
}

}  // namespace

std::expected<void, ThreadPoolInitError> init_shared_thread_pool(const ThreadPoolConfig& config) {
  using Kind = ThreadPoolInitError::Kind;
  if (g_pool.load(std::memory_order_acquire) != nullptr) {
    return std::unexpected(ThreadPoolInitError{Kind::AlreadyInitialized});
  }
  auto [avail, avail_count] = available();
  const bool count_given = config.num_threads && *config.num_threads > 0;
  const std::size_t count = count_given ? *config.num_threads : avail_count;
  std::vector<std::size_t> pins;
  if (config.core_ids) {
    if (config.core_ids->empty()) return std::unexpected(ThreadPoolInitError{Kind::EmptyCoreIds});
    auto again = available_core_ids();
    if (!again || again->empty()) {
      return std::unexpected(ThreadPoolInitError{Kind::NoAvailableCoreIds});
    }
    for (std::size_t id : *config.core_ids) {
      if (!std::binary_search(again->begin(), again->end(), id)) {
        return std::unexpected(ThreadPoolInitError{Kind::UnknownCoreId, id});
      }
    }
    pins = *config.core_ids;
  } else if (!count_given && avail) {
    pins = *avail;
  }
  auto built = PoolFactory::build(count, std::move(pins));
  if (!built) return std::unexpected(ThreadPoolInitError{Kind::BuildPool, 0, built.error()});
  SharedPool* expected = nullptr;
  if (!g_pool.compare_exchange_strong(expected, *built, std::memory_order_acq_rel)) {
    delete *built;
    return std::unexpected(ThreadPoolInitError{Kind::AlreadyInitialized});
  }
  return {};
}

SharedPool& shared_thread_pool() {
  if (SharedPool* pool = g_pool.load(std::memory_order_acquire)) return *pool;
  std::lock_guard lock(g_default_mutex);
  if (SharedPool* pool = g_pool.load(std::memory_order_acquire)) return *pool;
  auto [avail, count] = available();
  auto built = PoolFactory::build(count, avail ? *avail : std::vector<std::size_t>{});
  if (!built) {
    kavel_utils::fatal("the shared thread pool could not be initialized: BuildPool({:?})",
                       built.error());
  }
  SharedPool* expected = nullptr;
  if (!g_pool.compare_exchange_strong(expected, *built, std::memory_order_acq_rel)) {
    delete *built;  // an explicit creation got there first
    return *expected;
  }
  return **built;
}

}  // namespace brevant_parallel
