#include "kavelune-python/scene/world_batch.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "kavel-utils/real.h"
#include "kavelune-python/layer/array_args.h"
#include "kavelune-python/layer/convert.h"
#include "kavelune-python/layer/errors.h"

namespace py = pybind11;

namespace kavelune_python {

WorldsView::WorldsView(WorldStorage& storage, const WorldSelection& selection, bool exclusive)
    : storage_(&storage), selection_(&selection), exclusive_(exclusive) {
  std::int64_t v = storage.cell.load(std::memory_order_relaxed);
  if (exclusive) {
    if (!storage.cell.compare_exchange_strong(v, WorldStorage::kExclusive,
                                              std::memory_order_acquire)) {
      kavel_utils::fatal("{}", v < 0 ? "already mutably borrowed" : "already immutably borrowed");
    }
    return;
  }
  do {
    if (v < 0) kavel_utils::fatal("already mutably borrowed");
  } while (!storage.cell.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed));
}

WorldsView::~WorldsView() {
  if (exclusive_) {
    storage_->cell.store(0, std::memory_order_release);
  } else {
    storage_->cell.fetch_sub(1, std::memory_order_release);
  }
}

std::size_t WorldsView::size() const {
  switch (selection_->kind) {
    case WorldSelection::Kind::All:
      return storage_->worlds.size();
    case WorldSelection::Kind::One:
      return 1;
    case WorldSelection::Kind::Set:
      return selection_->set.size();
  }
  return 0;
}

AnySet& WorldsView::at(std::size_t position) const {
  switch (selection_->kind) {
    case WorldSelection::Kind::All:
      return storage_->worlds.at(position);
    case WorldSelection::Kind::One:
      return storage_->worlds.at(selection_->one);
    case WorldSelection::Kind::Set:
      return storage_->worlds.at(selection_->set.at(position));
  }
  kavel_utils::fatal("bad world selection");
}

std::vector<std::size_t> batch_shape(const WorldStorage& storage, const WorldSelection& s) {
  switch (s.kind) {
    case WorldSelection::Kind::All:
      return {storage.worlds.size()};
    case WorldSelection::Kind::One:
      return {};
    case WorldSelection::Kind::Set:
      return {s.set.size()};
  }
  return {};
}

namespace {

std::vector<std::size_t> shape_of(const py::array& a) {
  std::vector<std::size_t> s;
  for (py::ssize_t i = 0; i < a.ndim(); ++i) s.push_back(static_cast<std::size_t>(a.shape(i)));
  return s;
}

}  // namespace

PyObject* getter_array(PyObject* out, std::span<const std::size_t> shape) {
  if (out == nullptr || out == Py_None) {
    std::vector<py::ssize_t> dims(shape.begin(), shape.end());
    return py::array_t<Real, py::array::c_style>(dims).release().ptr();
  }
  if (!py::array_t<Real>::check_(out)) {
    raise_argument_error(
        "out", std::string("expected a numpy.ndarray of dtype ") + kavel_utils::kRealDtype);
  }
  py::array a = py::reinterpret_borrow<py::array>(out);
  const std::vector<std::size_t> got = shape_of(a);
  if (!std::equal(got.begin(), got.end(), shape.begin(), shape.end())) {
    throw PyRaise{PyExc_ValueError, "output array shape " + shape_text(got) +
                                        " does not match expected shape " + shape_text(shape)};
  }
  if ((a.flags() & py::array::c_style) == 0) {
    throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
  }
  if (!a.writeable()) throw PyRaise{PyExc_ValueError, "output array is not writeable"};
  Py_INCREF(out);
  return out;
}

Real* array_data(PyObject* array) {
  return static_cast<Real*>(py::reinterpret_borrow<py::array>(array).mutable_data());
}

template <class T>
PyObject* new_typed_array(std::span<const std::size_t> shape) {
  std::vector<py::ssize_t> dims(shape.begin(), shape.end());
  return py::array_t<T, py::array::c_style>(dims).release().ptr();
}
template <class T>
T* typed_array_data(PyObject* array) {
  return static_cast<T*>(py::reinterpret_borrow<py::array>(array).mutable_data());
}
template PyObject* new_typed_array<bool>(std::span<const std::size_t>);
template PyObject* new_typed_array<std::uint32_t>(std::span<const std::size_t>);
template bool* typed_array_data<bool>(PyObject*);
template std::uint32_t* typed_array_data<std::uint32_t>(PyObject*);

std::span<const Real> SetterRows::row(std::size_t position) const {
  // Workers call this without the GIL: read the data pointer without taking
  // a reference (a py::array here would touch the refcount from many threads).
  const Real* data = reinterpret_cast<const Real*>(py::detail::array_proxy(array)->data);
  return {data + (per_world ? position * row_size : 0), row_size};
}

namespace {
// The value as an array of the scalar type: taken as it is when it already
// is one, else converted like numpy.asarray.
PyObject* as_real_array(PyObject* value, const char* name) {
  if (py::array_t<Real>::check_(value)) return Py_NewRef(value);
  try {
    py::object np = py::module_::import("numpy");
    return np.attr("asarray")(py::handle(value), py::dtype::of<Real>()).release().ptr();
  } catch (py::error_already_set& e) {
    // NumPy refuses text and ragged lists with ValueError: to the caller it
    // is a value that is not an array of numbers.
    if (e.matches(PyExc_ValueError))
      raise_argument_error(name, py::str(e.value()).cast<std::string>());
    e.restore();
    rethrow_conversion_error(name);
  }
}

void check_c_contiguous(PyObject* array) {
  if ((py::reinterpret_borrow<py::array>(array).flags() & py::array::c_style) == 0) {
    throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
  }
}
}  // namespace

SetterRows read_setter_rows(PyObject* value, const char* name, const WorldStorage& storage,
                            const WorldSelection& selection, std::size_t row_size) {
  SetterRows rows;
  rows.row_size = row_size;
  rows.array = as_real_array(value, name);
  const std::vector<std::size_t> b = batch_shape(storage, selection);
  const std::size_t world_shape[] = {row_size};
  rows.per_world = check_array_shape(rows.array, b.size(), world_shape,
                                     b.empty() ? std::nullopt : std::optional(b[0]));
  check_c_contiguous(rows.array);
  return rows;
}

SetterRows read_scalar_rows(PyObject* value, const char* name, const WorldStorage& storage,
                            const WorldSelection& selection) {
  SetterRows rows;
  rows.row_size = 1;
  rows.array = as_real_array(value, name);
  const std::vector<std::size_t> b = batch_shape(storage, selection);
  rows.per_world = check_array_shape(rows.array, b.size(), {}, std::nullopt);
  check_c_contiguous(rows.array);
  if (rows.per_world) {
    const auto n = static_cast<std::size_t>(py::reinterpret_borrow<py::array>(rows.array).size());
    check_chunks(n, 1, b.at(0), "");
  }
  return rows;
}

SetterRows read_chunked_rows(PyObject* value, const WorldStorage& storage,
                             const WorldSelection& selection, std::size_t chunk, const char* what) {
  RealValues v;
  extract_real_array(value, v);
  const std::vector<std::size_t> b = batch_shape(storage, selection);
  check_chunks(v.values.size(), chunk, b.empty() ? 1 : b[0], what);
  SetterRows rows;
  rows.row_size = chunk;
  rows.per_world = !b.empty();
  if (v.owner != nullptr) {
    rows.array = Py_NewRef(v.owner);
  } else {
    py::array_t<Real> a(static_cast<py::ssize_t>(v.owned.size()));
    std::copy(v.owned.begin(), v.owned.end(), a.mutable_data());
    rows.array = a.release().ptr();
  }
  return rows;
}

void extract_real_array(PyObject* value, RealValues& out) {
  if (PyUnicode_Check(value)) throw PyRaise{PyExc_TypeError, "Can't extract `str` to `Vec`"};
  if (py::array_t<Real>::check_(value)) {
    py::array a = py::reinterpret_borrow<py::array>(value);
    if ((a.flags() & py::array::c_style) == 0) {
      throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
    }
    Py_INCREF(value);
    out.owner = value;
    out.values = {static_cast<const Real*>(a.data()), static_cast<std::size_t>(a.size())};
    return;
  }
  const auto refuse = [&] {
    throw PyRaise{
        PyExc_TypeError,
        "Expected a numpy array of floats. got " +
            py::str(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(value)))).cast<std::string>()};
  };
  py::handle h(value);
  if (py::isinstance<py::array>(h)) {
    py::array a = py::reinterpret_borrow<py::array>(h);
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u') refuse();
    if ((a.flags() & py::array::c_style) == 0) {
      throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
    }
    auto converted = py::array_t<Real, py::array::c_style | py::array::forcecast>::ensure(h);
    if (!converted) throw PyErrorSet{};
    out.owned.assign(converted.data(), converted.data() + converted.size());
  } else if (PyList_Check(value) || PyTuple_Check(value)) {
    for (py::handle item : h) {
      if (!PyFloat_Check(item.ptr()) && !PyLong_Check(item.ptr())) refuse();
      out.owned.push_back(static_cast<Real>(PyFloat_AsDouble(item.ptr())));
    }
  } else if (PyFloat_Check(value) || PyLong_Check(value)) {
    out.owned.push_back(static_cast<Real>(PyFloat_AsDouble(value)));
  } else {
    refuse();
  }
  if (PyErr_Occurred()) throw PyErrorSet{};
  out.values = out.owned;
}

void check_chunks(std::size_t count, std::size_t chunk, std::size_t worlds, const char* what) {
  if (chunk == 0) throw PyRaise{PyExc_ValueError, std::string("nothing to set: ") + what};
  if (count % chunk != 0) {
    throw PyRaise{PyExc_ValueError, " data length " + std::to_string(count) +
                                        " is not divisible by chunk size " + std::to_string(chunk)};
  }
  if (count / chunk != worlds) {
    throw PyRaise{PyExc_ValueError, "ParallelZip: inconsistent length (" +
                                        std::to_string(count / chunk) + " chunks for " +
                                        std::to_string(worlds) + " worlds)"};
  }
}

void raise_row_error(const SetterRows& rows, std::size_t position, const std::string& text) {
  if (rows.per_world) {
    throw PyRaise{PyExc_ValueError, "row " + std::to_string(position) + ": " + text};
  }
  throw PyRaise{PyExc_ValueError, text};
}

}  // namespace kavelune_python
