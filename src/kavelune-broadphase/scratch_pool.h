#pragma once
// Per-thread pool of recycled scratch objects, one free list per type. A
// search takes what it needs at its start and gives it back at its end, so a
// warm step allocates nothing and an object is never referenced by two
// searches at once (a thread that steals another world's step while waiting
// simply takes another object).

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavelune_broadphase {

class ScratchPool {
 public:
  // The most recently returned object of type T, or nullptr.
  template <class T>
  std::unique_ptr<T> take() {
    auto it = lists_.find(std::type_index(typeid(T)));
    if (it == lists_.end() || it->second.empty()) return nullptr;
    Erased e = std::move(it->second.back());
    it->second.pop_back();
    return std::unique_ptr<T>(static_cast<T*>(e.release()));
  }

  template <class T>
  void give(std::unique_ptr<T> obj) {
    if (!obj) return;
    lists_[std::type_index(typeid(T))].push_back(
        Erased(obj.release(), [](void* p) { delete static_cast<T*>(p); }));
  }

  static ScratchPool& local() {
    thread_local ScratchPool pool;
    return pool;
  }

 private:
  using Erased = std::unique_ptr<void, void (*)(void*)>;
  std::unordered_map<std::type_index, std::vector<Erased>> lists_;
};

// Scoped checkout: takes a recycled T (or makes one) and returns it on exit,
// also when the search fails.
template <class T>
class Pooled {
 public:
  explicit Pooled(ScratchPool& pool) : pool_(pool), obj_(pool.take<T>()) {
    if (!obj_) obj_ = std::make_unique<T>();
  }
  ~Pooled() { pool_.give(std::move(obj_)); }
  Pooled(const Pooled&) = delete;
  Pooled& operator=(const Pooled&) = delete;
  T& operator*() { return *obj_; }
  T* operator->() { return obj_.get(); }

 private:
  ScratchPool& pool_;
  std::unique_ptr<T> obj_;
};

}  // namespace kavelune_broadphase
