#pragma once
// Counts heap allocations for tests that check a warmed-up step allocates
// nothing. The counters live here; the replacement global operator new and
// delete that feed them must be defined in exactly one translation unit of a
// test binary, by writing KAVEL_COUNTING_ALLOCATOR at namespace scope there.
// Test-only: never include this from library code.

#include <atomic>
#include <cstdlib>
#include <new>

namespace kavel_utils::testing {

// While true, every operator new adds one to g_allocations. Tests set it
// around the steps they measure and reset g_allocations before.
inline std::atomic<bool> g_counting{false};
inline std::atomic<long> g_allocations{0};

}  // namespace kavel_utils::testing

// Only the plain forms are replaced: the library's array forms call them;
// allocations of over-aligned types are not counted.
#define KAVEL_COUNTING_ALLOCATOR                                          \
  void* operator new(std::size_t n) {                                     \
    if (kavel_utils::testing::g_counting.load(std::memory_order_relaxed)) \
      kavel_utils::testing::g_allocations.fetch_add(1);                   \
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;                  \
    throw std::bad_alloc();                                               \
  }                                                                       \
  void operator delete(void* p) noexcept {                                \
    std::free(p);                                                         \
  }                                                                       \
  void operator delete(void* p, std::size_t) noexcept {                   \
    std::free(p);                                                         \
  }                                                                       \
  static_assert(true, "a semicolon follows the macro")
