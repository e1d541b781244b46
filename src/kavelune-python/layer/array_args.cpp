#include "kavelune-python/layer/array_args.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/borrow.h"
#include "kavelune-python/layer/errors.h"

namespace kavelune_python {

bool check_array_shape(PyObject* array, std::size_t batch_dims,
                       std::span<const std::size_t> world_shape,
                       std::optional<std::size_t> expected_batch) {
  PyObject* shape = PyObject_GetAttrString(array, "shape");
  if (shape == nullptr) throw PyErrorSet{};
  std::vector<std::size_t> dims;
  PyObject* fast = PySequence_Fast(shape, "shape is not a sequence");
  Py_DECREF(shape);
  if (fast == nullptr) throw PyErrorSet{};
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast); ++i) {
    const Py_ssize_t v = PyLong_AsSsize_t(PySequence_Fast_GET_ITEM(fast, i));
    if (v < 0) {
      Py_DECREF(fast);
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "negative array dimension");
      throw PyErrorSet{};
    }
    dims.push_back(static_cast<std::size_t>(v));
  }
  Py_DECREF(fast);
  auto r = check_shape(dims, batch_dims, world_shape, expected_batch);
  if (!r) throw PyRaise{PyExc_ValueError, r.error()};
  return *r;
}

SliceSelection extract_slice(const std::vector<PyRef>& entities, PyObject* key) {
  if (Py_TYPE(key) != &PySlice_Type) return SliceSelection{true, nullptr};
  Py_ssize_t start = 0, stop = 0, step = 0;
  if (PySlice_Unpack(key, &start, &stop, &step) < 0) return {};
  const Py_ssize_t count =
      PySlice_AdjustIndices(static_cast<Py_ssize_t>(entities.size()), &start, &stop, step);
  PyObject* list = PyList_New(count);
  if (list == nullptr) return {};
  for (Py_ssize_t i = 0, at = start; i < count; ++i, at += step) {
    PyList_SET_ITEM(list, i, entities[static_cast<std::size_t>(at)].new_reference());
  }
  return SliceSelection{false, list};
}

}  // namespace kavelune_python
