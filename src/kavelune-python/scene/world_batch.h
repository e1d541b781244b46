#pragma once
// The world-batch job core of the Python scene classes: the storage of a
// batch of worlds with its borrow cell, the selection a SceneData addresses,
// guarded views of the selected worlds, the per-world run on the shared
// pool, and the one getter and one setter template every batched array
// member goes through.
//
// Borrow order of every state entry point: the Python object's own flag
// first (taken by the argument holders), then the storage cell (a view);
// both are released in the reverse order on every path. A cell conflict is
// a broken invariant (the object flag already excludes it) and is fatal.
//
// Workers never touch Python: the getter allocates or checks the array with
// the GIL held, then the per-world bodies write plain memory.

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "brevant-parallel/fork_join.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"

namespace kavelune_python {

using kavel_utils::Real;
using kavelune_core::AnySet;

struct WorldStorage {
  std::vector<AnySet> worlds;
  // 0 free, n > 0 shared views, kExclusive while one exclusive view is held.
  std::atomic<std::int64_t> cell{0};
  static constexpr std::int64_t kExclusive = std::numeric_limits<std::int64_t>::min();
};

struct WorldSelection {
  enum class Kind : std::uint8_t { All, One, Set };
  Kind kind = Kind::One;
  std::size_t one = 0;
  std::vector<std::size_t> set;  // distinct, insertion order
};

// A guarded view of the selected worlds; releasing it releases the cell.
class WorldsView {
 public:
  WorldsView(WorldStorage& storage, const WorldSelection& selection, bool exclusive);
  WorldsView(const WorldsView&) = delete;
  WorldsView& operator=(const WorldsView&) = delete;
  ~WorldsView();

  std::size_t size() const;
  AnySet& at(std::size_t position) const;

 private:
  WorldStorage* storage_;
  const WorldSelection* selection_;
  bool exclusive_;
};

// Runs body(position, world) for every selected world: one world (or none)
// on the calling thread, more as parts of the fork-join on the shared pool.
// The first error in selection order is rethrown after every part finished.
// `grain`: the fewest worlds worth a part of their own; cheap per-world work
// (copying a few numbers) passes a large grain so that the pool's dispatch
// does not cost more than the work.
template <class Body>
void run_worlds(const WorldsView& view, Body&& body, std::size_t grain = 1) {
  const std::size_t n = view.size();
  if (n == 0) return;
  auto part = [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) body(p, view.at(p));
  };
  if (n == 1 || n < 2 * grain) {
    part(0, n);
    return;
  }
  auto& pool = brevant_parallel::shared_thread_pool();
  const std::size_t budget =
      std::min(brevant_parallel::selection_split_budget(pool.num_threads()), n / grain);
  std::exception_ptr error;
  pool.run([&] { error = brevant_parallel::split_parts(0, n, budget, part); });
  if (error) std::rethrow_exception(error);
}

// Worlds per part for jobs that copy a row of `row` numbers per world: about
// kCopyScalars numbers per part.
inline constexpr std::size_t kCopyScalars = 65536;
constexpr std::size_t copy_grain(std::size_t row) {
  return std::max<std::size_t>(1, kCopyScalars / std::max<std::size_t>(row, 1));
}

// The batch part of an array's shape: [] for One, [k] otherwise.
std::vector<std::size_t> batch_shape(const WorldStorage& storage, const WorldSelection& s);

// --- getter template --------------------------------------------------------

// The array a getter fills: a new C-ordered array of `shape`, or `out` after
// checking it is a NumPy array of the scalar type (TypeError "argument
// 'out': ..."), of exactly `shape` (ValueError "output array shape [..] does
// not match expected shape [..]"), C-contiguous (TypeError "The given array
// is not contiguous") and writeable (ValueError "output array is not
// writeable"). A new reference; throws with a Python error otherwise.
PyObject* getter_array(PyObject* out, std::span<const std::size_t> shape);
Real* array_data(PyObject* array);
// A new C-ordered array of another element type (bool, uint32), and its data.
template <class T>
PyObject* new_typed_array(std::span<const std::size_t> shape);
template <class T>
T* typed_array_data(PyObject* array);

// Fills one row of `row_size` scalars per selected world with
// fill(position, world, row) on the pool (GIL held; workers see plain
// memory) and returns the array (new or `out`). `grain` (worlds per part)
// defaults to that of a plain copy of the row; heavier rows pass a smaller one.
template <class T = Real, class Fill>
PyObject* batch_get(WorldStorage& storage, const WorldSelection& selection,
                    std::span<const std::size_t> item_shape, PyObject* out, Fill&& fill,
                    std::size_t grain = 0) {
  std::vector<std::size_t> shape = batch_shape(storage, selection);
  std::size_t row = 1;
  for (std::size_t d : item_shape) {
    shape.push_back(d);
    row *= d;
  }
  PyObject* array;
  T* data;
  if constexpr (std::is_same_v<T, Real>) {
    array = getter_array(out, shape);
    data = array_data(array);
  } else {
    array = new_typed_array<T>(shape);
    data = typed_array_data<T>(array);
  }
  try {
    WorldsView view(storage, selection, false);
    if (row != 0) {
      run_worlds(
          view,
          [&](std::size_t p, AnySet& world) {
            fill(p, static_cast<const AnySet&>(world), std::span<T>(data + p * row, row));
          },
          grain != 0 ? grain : copy_grain(row));
    }
  } catch (...) {
    Py_DECREF(array);
    throw;
  }
  return array;
}

// --- flat values ------------------------------------------------------------

// A run of scalars in row-major order: a C-contiguous array of the scalar
// type read in place, other numeric arrays, lists, tuples and single numbers
// converted. TypeError "Can't extract `str` to `Vec`" for a str, "Expected a
// numpy array of floats. got <type>" for other values, "The given array is
// not contiguous" for a strided array.
struct RealValues {
  PyObject* owner = nullptr;  // the array read in place, owned
  std::vector<Real> owned;
  std::span<const Real> values;
  RealValues() = default;
  RealValues(const RealValues&) = delete;
  RealValues& operator=(const RealValues&) = delete;
  ~RealValues() { Py_XDECREF(owner); }
};
void extract_real_array(PyObject* value, RealValues& out);

// Cuts `count` values into chunks of `chunk` for `worlds` worlds, or raises
// ValueError: nothing to set (chunk 0), " data length 20 is not divisible by
// chunk size 7", "ParallelZip: inconsistent length (3 chunks for 4 worlds)".
void check_chunks(std::size_t count, std::size_t chunk, std::size_t worlds, const char* what);

// --- setter template --------------------------------------------------------

// Rows read from a Python value for a batched write: the array (a
// C-contiguous array of the scalar type; other values converted like
// numpy.asarray with that dtype) and whether it holds one row per world.
struct SetterRows {
  PyObject* array = nullptr;  // owned
  bool per_world = false;
  std::size_t row_size = 0;
  SetterRows() = default;
  SetterRows(const SetterRows&) = delete;
  SetterRows& operator=(const SetterRows&) = delete;
  SetterRows(SetterRows&& o) noexcept
      : array(std::exchange(o.array, nullptr)), per_world(o.per_world), row_size(o.row_size) {}
  ~SetterRows() { Py_XDECREF(array); }
  std::span<const Real> row(std::size_t position) const;
};

// Converts `value` (argument `name`), checks its shape against one world's
// `row_size` (one row for all worlds or one per world) and its contiguity.
SetterRows read_setter_rows(PyObject* value, const char* name, const WorldStorage& storage,
                            const WorldSelection& selection, std::size_t row_size);

// One scalar per world: a value of shape () for every selected world, or of
// shape (N,) with one value per selected world (N checked with the zip
// text). "Invalid array shape: ..." for any other shape.
SetterRows read_scalar_rows(PyObject* value, const char* name, const WorldStorage& storage,
                            const WorldSelection& selection);

// Exactly one chunk of `chunk` values per selected world, no broadcast: the
// values read as one flat run (extract_real_array, only the element count
// matters) and cut by check_chunks.
SetterRows read_chunked_rows(PyObject* value, const WorldStorage& storage,
                             const WorldSelection& selection, std::size_t chunk, const char* what);

// The batched write: check(row) -> optional error text for every row on the
// calling thread (all rows before any world is written; "row i: " prefixed
// for a per-world row), then write(world, row) for every selected world on
// the pool under the exclusive view.
template <class Check, class Write>
void batch_set(WorldStorage& storage, const WorldSelection& selection, const SetterRows& rows,
               Check&& check, Write&& write);

// The ValueError of a failed row check.
[[noreturn]] void raise_row_error(const SetterRows& rows, std::size_t position,
                                  const std::string& text);

template <class Check, class Write>
void batch_set(WorldStorage& storage, const WorldSelection& selection, const SetterRows& rows,
               Check&& check, Write&& write) {
  const std::size_t checked = rows.per_world ? batch_shape(storage, selection).at(0) : 1;
  for (std::size_t p = 0; p < checked; ++p) {
    if (auto error = check(rows.row(p))) raise_row_error(rows, p, *error);
  }
  WorldsView view(storage, selection, true);
  run_worlds(
      view, [&](std::size_t p, AnySet& world) { write(world, rows.row(p)); },
      copy_grain(rows.row_size));
}

}  // namespace kavelune_python
