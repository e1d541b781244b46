#pragma once
// The one fork-join over world selections.
//
// A selection of `count` positions is split in halves while a part holds at
// least two positions and its split budget is at least two: with budget b
// and c positions, h = b / 2 and the part splits at m = c * h / b; the first
// m positions continue with budget h (on this thread), the rest with b - h
// (offered to idle workers). Each part runs its positions in order on one
// thread. The split depends only on (count, budget), and worlds are
// independent, so results do not depend on which thread ran a part.
//
// The budget of a selection starts at kPartsPerWorker times the pool's worker
// count, not at the worker count itself. With exactly one part per worker the
// job lasts as long as its slowest worker, and workers are routinely late: a
// sleeping worker is woken in a chain (each woken worker wakes the next two),
// the kernel may queue it behind a busy thread on the same processor, and
// other processes take processors away for whole time slices. Several parts
// per worker let the workers that run on time take over the parts of the
// ones that do not, at a cost of one stolen task per part.
//
// Every part catches its own exception: a failing part stops only its own
// remaining positions, all other parts run to completion, and after the join
// the error of the earliest failing part in selection order is thrown.

#include <cstddef>
#include <exception>
#include <utility>

#include <oneapi/tbb/parallel_invoke.h>

#include "brevant-parallel/thread_pool.h"

namespace brevant_parallel {

// Parts per worker in the split of a selection over the pool (see above).
inline constexpr std::size_t kPartsPerWorker = 16;

// The initial split budget of a selection on a pool of `workers` threads.
constexpr std::size_t selection_split_budget(std::size_t workers) {
  return workers * kPartsPerWorker;
}

// Runs `first()` and `second()` as a fork-join pair (either may run on
// another worker when called from a job of the pool) and returns the first
// error of the two, in that order, after both have finished. For work split
// by its own measure (islands by cost) rather than by count.
template <class First, class Second>
std::exception_ptr join_pair(First&& first, Second&& second) {
  std::exception_ptr a, b;
  oneapi::tbb::parallel_invoke(
      [&] {
        try {
          first();
        } catch (...) {
          a = std::current_exception();
        }
      },
      [&] {
        try {
          second();
        } catch (...) {
          b = std::current_exception();
        }
      });
  return a ? a : b;
}

// Runs `part(begin, end)` over the split of [begin, end) with `budget` and
// returns the first error in selection order (null when all succeeded). Call
// it from a job of the pool (see for_each_part) to run the halves in
// parallel on the pool.
template <class Part>
std::exception_ptr split_parts(std::size_t begin, std::size_t end, std::size_t budget, Part& part) {
  const std::size_t c = end - begin;
  if (c >= 2 && budget >= 2) {
    const std::size_t h = budget / 2;
    const std::size_t m = static_cast<std::size_t>(static_cast<unsigned __int128>(c) * h / budget);
    std::exception_ptr first, second;
    oneapi::tbb::parallel_invoke([&] { first = split_parts(begin, begin + m, h, part); },
                                 [&] { second = split_parts(begin + m, end, budget - h, part); });
    return first ? first : second;
  }
  if (c == 0) return nullptr;
  try {
    part(begin, end);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Runs `part(begin, end)` over positions [0, count) on the shared pool
// (inline when called from one of its workers, else blocking) and throws the
// first error in selection order after every part has finished.
template <class Part>
void for_each_part(SharedPool& pool, std::size_t count, Part&& part) {
  std::exception_ptr error;
  const std::size_t budget = selection_split_budget(pool.num_threads());
  pool.run([&] { error = split_parts(0, count, budget, part); });
  if (error) std::rethrow_exception(error);
}

}  // namespace brevant_parallel
