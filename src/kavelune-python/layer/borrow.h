#pragma once
// The borrow flag every instance of the module's classes carries: 0 free,
// n > 0 held by n readers, -1 held by one writer. A borrow never waits: a
// refused reader raises RuntimeError "Already mutably borrowed", a refused
// writer "Already borrowed". Guards keep a reference to the instance so the
// value cannot be released while a call (possibly without the GIL) uses it;
// they must be destroyed with the GIL held.

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace kavelune_python {

inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";
inline constexpr const char* kAlreadyBorrowed = "Already borrowed";

class BorrowFlag {
 public:
  bool try_shared() {
    std::intptr_t v = state_.load(std::memory_order_relaxed);
    do {
      if (v < 0) return false;
    } while (!state_.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
  bool try_exclusive() {
    std::intptr_t expected = 0;
    return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void release_exclusive() { state_.store(0, std::memory_order_release); }
  std::intptr_t state() const { return state_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::intptr_t> state_{0};
};
static_assert(sizeof(BorrowFlag) == sizeof(std::intptr_t));

// Thrown after a Python error has been set (the GIL is held).
struct PyErrorSet {};

// A borrow of one instance, shared or exclusive, with a reference to it.
class BorrowGuard {
 public:
  BorrowGuard() = default;
  BorrowGuard(const BorrowGuard&) = delete;
  BorrowGuard& operator=(const BorrowGuard&) = delete;
  BorrowGuard(BorrowGuard&& o) noexcept
      : owner_(std::exchange(o.owner_, nullptr)), flag_(o.flag_), exclusive_(o.exclusive_) {}
  BorrowGuard& operator=(BorrowGuard&& o) noexcept {
    if (this != &o) {
      reset();
      owner_ = std::exchange(o.owner_, nullptr);
      flag_ = o.flag_;
      exclusive_ = o.exclusive_;
    }
    return *this;
  }
  ~BorrowGuard() { reset(); }

  // Takes the borrow or raises RuntimeError (GIL held).
  static BorrowGuard shared(PyObject* owner, BorrowFlag& flag) {
    if (!flag.try_shared()) {
      PyErr_SetString(PyExc_RuntimeError, kAlreadyMutablyBorrowed);
      throw PyErrorSet{};
    }
    return BorrowGuard(owner, flag, false);
  }
  static BorrowGuard exclusive(PyObject* owner, BorrowFlag& flag) {
    if (!flag.try_exclusive()) {
      PyErr_SetString(PyExc_RuntimeError, kAlreadyBorrowed);
      throw PyErrorSet{};
    }
    return BorrowGuard(owner, flag, true);
  }

  void reset() {
    if (owner_ == nullptr) return;
    if (exclusive_) {
      flag_->release_exclusive();
    } else {
      flag_->release_shared();
    }
    Py_DECREF(std::exchange(owner_, nullptr));
  }

 private:
  BorrowGuard(PyObject* owner, BorrowFlag& flag, bool exclusive)
      : owner_(owner), flag_(&flag), exclusive_(exclusive) {
    Py_INCREF(owner);
  }
  PyObject* owner_ = nullptr;
  BorrowFlag* flag_ = nullptr;
  bool exclusive_ = false;
};

}  // namespace kavelune_python
