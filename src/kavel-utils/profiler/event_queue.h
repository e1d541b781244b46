#pragma once
// Bounded first-in-first-out queue for many producers and many consumers
// whose push into a full queue displaces the oldest element instead of
// failing or blocking.
//
// Design: a ring of slots, each stamped with a turn counter. Producers claim
// positions from `head_`, consumers from `tail_`, both with compare-and-swap;
// position p lives in slot p % capacity during lap p / capacity. A slot's
// turn is 2*lap while it waits for a producer of that lap and 2*lap + 1 while
// it holds that lap's element. No lock is taken. Unlike the classic
// sequence-number ring this works for a capacity of 1 as well.
//
// A push into a full queue pops the oldest element and retries; under
// contention several elements may be popped before the push lands, and all
// but the last are destroyed at once, so the queue never exceeds its
// capacity and the push always succeeds.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "kavel-utils/fatal.h"

namespace kavel_utils {

template <class T>
class DisplacingQueue {
 public:
  explicit DisplacingQueue(std::size_t capacity) : capacity_(capacity) {
    if (capacity == 0) fatal("profiler event queue capacity must be at least 1");
    slots_ = std::make_unique<Slot[]>(capacity);
  }
  DisplacingQueue(const DisplacingQueue&) = delete;
  DisplacingQueue& operator=(const DisplacingQueue&) = delete;
  ~DisplacingQueue() {
    while (try_pop()) {
    }
  }

  std::size_t capacity() const { return capacity_; }

  // Stores `value` as the newest element. Returns the element it displaced
  // when the queue was full.
  std::optional<T> push(T value) {
    std::optional<T> displaced;
    while (!try_push(value)) {
      displaced = try_pop();
    }
    return displaced;
  }

  // Removes and returns the oldest element; nothing when the queue is empty.
  std::optional<T> try_pop() {
    std::uint64_t pos = tail_.load(std::memory_order_acquire);
    for (;;) {
      Slot& slot = slots_[pos % capacity_];
      if (slot.turn.load(std::memory_order_acquire) == 2 * lap(pos) + 1) {
        if (tail_.compare_exchange_strong(pos, pos + 1, std::memory_order_acq_rel)) {
          T* item = std::launder(reinterpret_cast<T*>(slot.storage));
          std::optional<T> out(std::move(*item));
          item->~T();
          slot.turn.store(2 * lap(pos) + 2, std::memory_order_release);
          return out;
        }
      } else {
        const std::uint64_t prev = pos;
        pos = tail_.load(std::memory_order_acquire);
        if (pos == prev) return std::nullopt;
      }
    }
  }

  // Approximate under concurrency; exact when nobody pushes or pops.
  std::size_t size() const {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    return head > tail ? static_cast<std::size_t>(head - tail) : 0;
  }

 private:
  struct Slot {
    std::atomic<std::uint64_t> turn{0};
    alignas(T) unsigned char storage[sizeof(T)];
  };

  std::uint64_t lap(std::uint64_t pos) const { return pos / capacity_; }

  // Moves from `value` only when it succeeds.
  bool try_push(T& value) {
    std::uint64_t pos = head_.load(std::memory_order_acquire);
    for (;;) {
      Slot& slot = slots_[pos % capacity_];
      if (slot.turn.load(std::memory_order_acquire) == 2 * lap(pos)) {
        if (head_.compare_exchange_strong(pos, pos + 1, std::memory_order_acq_rel)) {
          ::new (static_cast<void*>(slot.storage)) T(std::move(value));
          slot.turn.store(2 * lap(pos) + 1, std::memory_order_release);
          return true;
        }
      } else {
        const std::uint64_t prev = pos;
        pos = head_.load(std::memory_order_acquire);
        if (pos == prev) return false;
      }
    }
  }

  const std::size_t capacity_;
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace kavel_utils
