#pragma once
// Counts heap allocations for tests that check a warmed-up step allocates
// nothing. The counters live here; the replacement global operator new and
// delete that feed them must be defined in exactly one translation unit of a
// test binary, by writing KAVEL_COUNTING_ALLOCATOR at namespace scope there.
// Test-only: never include this from library code.
//
// Every form is replaced (plain, array, nothrow, aligned, sized): a form left
// to the runtime would allocate uncounted, and under AddressSanitizer a block
// from the runtime's new freed by this delete (or the reverse) is reported as
// an alloc-dealloc mismatch. All forms go to malloc/aligned_alloc and free.

#include <atomic>
#include <cstdlib>
#include <new>

namespace kavel_utils::testing {

// While true, every operator new adds one to g_allocations. Tests set it
// around the steps they measure and reset g_allocations before.
inline std::atomic<bool> g_counting{false};
inline std::atomic<long> g_allocations{0};

// The allocation behind every replaced operator new; null when out of memory.
inline void* counted_alloc(std::size_t n, std::size_t align) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}

inline void* counted_alloc_or_throw(std::size_t n, std::size_t align) {
  if (void* p = counted_alloc(n, align)) return p;
  throw std::bad_alloc();
}

// The release behind every replaced operator delete. Kept out of line so that
// the compiler does not see free() meet a pointer from operator new and warn
// of a mismatch (-Wmismatched-new-delete): here both sides are malloc's.
[[gnu::noinline]] inline void counted_free(void* p) noexcept {
  std::free(p);
}

}  // namespace kavel_utils::testing

#define KAVEL_COUNTING_ALLOCATOR_NEW_(op)                                                \
  void* op(std::size_t n) {                                                              \
    return kavel_utils::testing::counted_alloc_or_throw(n, 0);                           \
  }                                                                                      \
  void* op(std::size_t n, const std::nothrow_t&) noexcept {                              \
    return kavel_utils::testing::counted_alloc(n, 0);                                    \
  }                                                                                      \
  void* op(std::size_t n, std::align_val_t a) {                                          \
    return kavel_utils::testing::counted_alloc_or_throw(n, static_cast<std::size_t>(a)); \
  }                                                                                      \
  void* op(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {          \
    return kavel_utils::testing::counted_alloc(n, static_cast<std::size_t>(a));          \
  }

#define KAVEL_COUNTING_ALLOCATOR_DELETE_(op)                           \
  void op(void* p) noexcept {                                          \
    kavel_utils::testing::counted_free(p);                             \
  }                                                                    \
  void op(void* p, std::size_t) noexcept {                             \
    kavel_utils::testing::counted_free(p);                             \
  }                                                                    \
  void op(void* p, const std::nothrow_t&) noexcept {                   \
    kavel_utils::testing::counted_free(p);                             \
  }                                                                    \
  void op(void* p, std::align_val_t) noexcept {                        \
    kavel_utils::testing::counted_free(p);                             \
  }                                                                    \
  void op(void* p, std::size_t, std::align_val_t) noexcept {           \
    kavel_utils::testing::counted_free(p);                             \
  }                                                                    \
  void op(void* p, std::align_val_t, const std::nothrow_t&) noexcept { \
    kavel_utils::testing::counted_free(p);                             \
  }

#define KAVEL_COUNTING_ALLOCATOR                      \
  KAVEL_COUNTING_ALLOCATOR_NEW_(operator new)         \
  KAVEL_COUNTING_ALLOCATOR_NEW_(operator new[])       \
  KAVEL_COUNTING_ALLOCATOR_DELETE_(operator delete)   \
  KAVEL_COUNTING_ALLOCATOR_DELETE_(operator delete[]) \
  static_assert(true, "a semicolon follows the macro")
