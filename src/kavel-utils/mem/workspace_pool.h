#pragma once
// Per-thread pool of recycled scratch objects.
//
// Steps need temporary lists, matrices and workspaces. Each thread keeps the
// ones it used in idle lists, one list per type, and hands them out again so
// that a warmed-up thread allocates nothing: a recycled object keeps its
// storage and is only `reset` (a list is emptied, keeping its capacity).
//
// Threading: every thread has its own pool and objects never change thread.
// There is no lock; an exclusive-use flag guards the table for the instant of
// one removal or one addition, so pool operations never nest.
//
// Invariants: the most recently returned object of a type is handed out
// first; two types never share objects even with identical layout; a guard
// returns its object also while a Fatal unwinds through its holder; idle
// objects are destroyed exactly once, when their thread ends. Using the pool
// after the thread's teardown is fatal.

#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavel-utils/real.h"

namespace kavel_utils {

// How a recycled object is made ready for its next use. The default empties
// types with clear() (lists keep their capacity) and calls reset() where a
// type has one; anything else is handed out as it was returned. Specialise
// for types with other needs.
template <class T>
struct PoolReset {
  static void reset(T& obj) {
    if constexpr (requires { obj.reset(); }) {
      obj.reset();
    } else if constexpr (requires { obj.clear(); }) {
      obj.clear();
    }
  }
};

// One distinct address per type: the identity of its idle list.
template <class T>
inline constexpr char pool_type_tag = 0;

class WorkspacePool;

// A checked-out object. Returns it to its thread's pool when the guard ends.
template <class T>
class Pooled {
 public:
  Pooled(Pooled&& o) noexcept : obj_(std::exchange(o.obj_, nullptr)), pool_(o.pool_) {}
  Pooled& operator=(Pooled&& o) noexcept {
    if (this != &o) {
      give_back();
      obj_ = std::exchange(o.obj_, nullptr);
      pool_ = o.pool_;
    }
    return *this;
  }
  Pooled(const Pooled&) = delete;
  Pooled& operator=(const Pooled&) = delete;
  ~Pooled() { give_back(); }

  T& get() const {
    if (obj_ == nullptr) fatal("obj is None");
    return *obj_;
  }
  T& operator*() const { return get(); }
  T* operator->() const { return &get(); }
  bool has_value() const { return obj_ != nullptr; }

  // Takes the object out for good; it will not go back to the pool.
  std::unique_ptr<T> take() {
    if (obj_ == nullptr) fatal("obj is None");
    return std::unique_ptr<T>(std::exchange(obj_, nullptr));
  }

  // Explicit early return. Releasing a guard whose object was already taken
  // out is a broken invariant. (The destructor of an emptied guard does
  // nothing: a moved-from guard must be destructible.)
  void release() {
    if (obj_ == nullptr) fatal("obj is None");
    give_back();
  }

 private:
  friend class WorkspacePool;
  Pooled(T* obj, WorkspacePool* pool) : obj_(obj), pool_(pool) {}
  void give_back() noexcept;

  T* obj_ = nullptr;
  WorkspacePool* pool_ = nullptr;
};

class WorkspacePool {
 public:
  // Exclusive use of the table for one instant; a second borrow while one is
  // held is fatal "already borrowed".
  class Borrow {
   public:
    explicit Borrow(WorkspacePool& pool) : pool_(pool) {
      if (pool_.borrowed_) fatal("already borrowed");
      pool_.borrowed_ = true;
    }
    ~Borrow() { pool_.borrowed_ = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

   private:
    WorkspacePool& pool_;
  };

  WorkspacePool() = default;
  WorkspacePool(const WorkspacePool&) = delete;
  WorkspacePool& operator=(const WorkspacePool&) = delete;
  ~WorkspacePool();

  // The most recently returned T, reset; a fresh T when none is idle.
  template <class T>
  Pooled<T> checkout() {
    T* obj = nullptr;
    {
      Borrow b(*this);
      auto it = lists_.find(&pool_type_tag<T>);
      if (it != lists_.end() && !it->second.objects.empty()) {
        obj = static_cast<T*>(it->second.objects.back());
        it->second.objects.pop_back();
      }
    }
    if (obj != nullptr) {
      PoolReset<T>::reset(*obj);
    } else {
      obj = new T();
    }
    return Pooled<T>(obj, this);
  }

  // A growable float list holding exactly n zeros, keeping its capacity.
  Pooled<std::vector<Real>> take_float_buffer(std::size_t n) {
    Pooled<std::vector<Real>> buf = checkout<std::vector<Real>>();
    buf->assign(n, Real(0));
    return buf;
  }

  // Number of idle objects of T (for tests and diagnostics).
  template <class T>
  std::size_t idle_count() const {
    auto it = lists_.find(&pool_type_tag<T>);
    return it == lists_.end() ? 0 : it->second.objects.size();
  }

  // Raw table access for the exclusive-use test; production code never
  // needs it.
  Borrow borrow() { return Borrow(*this); }

 private:
  template <class T>
  friend class Pooled;

  struct IdleList {
    void (*destroy)(void*) = nullptr;
    std::vector<void*> objects;
  };

  template <class T>
  void checkin(T* obj) {
    Borrow b(*this);
    IdleList& list = lists_[&pool_type_tag<T>];
    if (list.destroy == nullptr) {
      list.destroy = [](void* p) { delete static_cast<T*>(p); };
    }
    list.objects.push_back(obj);
  }

  std::unordered_map<const void*, IdleList> lists_;
  bool borrowed_ = false;
};

// The calling thread's pool, created on first use. Fatal once the thread's
// pool has been torn down.
WorkspacePool& object_pool_slot();

// Whether the calling thread's pool has been torn down (its thread-local
// storage is being destroyed).
bool object_pool_torn_down();

template <class T>
void Pooled<T>::give_back() noexcept {
  T* obj = std::exchange(obj_, nullptr);
  if (obj == nullptr) return;
  if (object_pool_torn_down()) {
    // The guard outlived its thread's pool: nothing to return to.
    delete obj;
    return;
  }
  try {
    pool_->checkin(obj);
  } catch (...) {
    // Only an exhausted allocator or a nested borrow can land here; the
    // object is dropped rather than leaked into a half-updated table.
    delete obj;
  }
}

}  // namespace kavel_utils
