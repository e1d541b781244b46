#include "kavelune-python/module/disjoint_indices.h"

#include <cstring>
#include <optional>

#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/module/bindings.h"

namespace kavelune_python {
namespace {

bool is_numpy_bool(PyObject* o) {
  return std::strcmp(Py_TYPE(o)->tp_name, "numpy.bool_") == 0;
}

// The items of a sequence that is not a str; nullptr (no error set) otherwise.
PyObject* sequence_items(PyObject* o) {
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return nullptr;
  PyObject* fast = PySequence_Fast(o, "");
  if (fast == nullptr) PyErr_Clear();
  return fast;
}

// First reading: non-negative integers (bools count as 0 and 1; NumPy
// booleans do not, so a NumPy mask takes the second reading).
std::optional<DisjointIndices> read_indices(PyObject* items) {
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
  DisjointIndices set;
  set.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(items, i);
    if (is_numpy_bool(item) || PyFloat_Check(item)) return std::nullopt;
    PyObject* index = PyNumber_Index(item);
    if (index == nullptr) {
      PyErr_Clear();
      return std::nullopt;
    }
    const std::size_t v = PyLong_AsSize_t(index);
    Py_DECREF(index);
    if (v == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    set.insert(v);
  }
  return set;
}

// Second reading: a mask of Python or NumPy booleans.
std::optional<DisjointIndices> read_mask(PyObject* items) {
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
  DisjointIndices set;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(items, i);
    if (!PyBool_Check(item) && !is_numpy_bool(item)) return std::nullopt;
    const int truth = PyObject_IsTrue(item);
    if (truth < 0) {
      PyErr_Clear();
      return std::nullopt;
    }
    if (truth == 1) set.insert(static_cast<std::size_t>(i));
  }
  return set;
}

DisjointIndices make_disjoint_indices(const Obj& indices) {
  PyObject* items = sequence_items(indices.obj);
  std::optional<DisjointIndices> set;
  if (items != nullptr) {
    set = read_indices(items);
    if (!set) set = read_mask(items);
    Py_DECREF(items);
  }
  if (!set) throw PyRaise{PyExc_TypeError, "Invalid input type for DisjointIndices"};
  return std::move(*set);
}

std::size_t disjoint_indices_size(const Self<DisjointIndices>& self) {
  return self->size();
}
std::size_t disjoint_indices_len(const Self<DisjointIndices>& self) {
  return self->size();
}

}  // namespace

const ClassDecl& disjoint_indices_class() {
  static const ClassDecl& decl =
      ClassBuilder<DisjointIndices>("kavelune", "DisjointIndices")
          .constructor<&make_disjoint_indices>()
          .property<&disjoint_indices_size>(
              "size", "The number of elements in the disjoint index set. Alias to `len(set)`.")
          .len<&disjoint_indices_len>()
          .build();
  return decl;
}

}  // namespace kavelune_python
