#pragma once
// The one conversion of an owned record sequence into a new Python list:
// each record becomes its element through `make` (a new reference, or
// nullptr with a Python error set). The first failing element stops the
// conversion: the list and the elements already stored are released, the
// records not yet converted are dropped with the sequence, and the error
// propagates. Failing to make the list itself is fatal.

#include <Python.h>

#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/borrow.h"
#include "kavelune-python/layer/classes.h"
#include "kavelune-python/layer/ref.h"
#include "kavelune-python/layer/to_python.h"

namespace kavelune_python {

template <class Record, class Make>
Owned record_list(std::vector<Record>&& records, Make&& make) {
  std::vector<Record> owned = std::move(records);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(owned.size()));
  if (list == nullptr) kavel_utils::fatal("Failed to create a list");
  // Released on any way out but success, a maker that throws included.
  PyRef guard = PyRef::steal(list);
  for (std::size_t i = 0; i < owned.size(); ++i) {
    PyObject* item = make(std::move(owned[i]));
    if (item == nullptr) throw PyErrorSet{};
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  Py_INCREF(list);
  return Owned{list};
}

// The same conversion for objects a record keeps and hands out again on
// every read (a report made once): the list's elements, held.
template <class Record, class Make>
std::vector<PyRef> record_refs(std::vector<Record>&& records, Make&& make) {
  const PyRef list = PyRef::steal(record_list(std::move(records), std::forward<Make>(make)).obj);
  std::vector<PyRef> refs;
  refs.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list.get())));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    refs.push_back(PyRef::borrow(PyList_GET_ITEM(list.get(), i)));
  }
  return refs;
}

// Records that become new instances of the class `decl`, each owning its
// record.
template <class Record>
Owned record_list(std::vector<Record>&& records, const ClassDecl& decl) {
  return record_list(std::move(records),
                     [&decl](Record&& r) { return new_class_instance(decl, std::move(r)); });
}

}  // namespace kavelune_python
