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
#include "kavelune-python/layer/to_python.h"

namespace kavelune_python {

template <class Record, class Make>
Owned record_list(std::vector<Record>&& records, Make&& make) {
  std::vector<Record> owned = std::move(records);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(owned.size()));
  if (list == nullptr) kavel_utils::fatal("Failed to create a list");
  for (std::size_t i = 0; i < owned.size(); ++i) {
    PyObject* item = make(std::move(owned[i]));
    if (item == nullptr) {
      Py_DECREF(list);
      throw PyErrorSet{};
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return Owned{list};
}

// Records that become new instances of the class `decl`, each owning its
// record.
template <class Record>
Owned record_list(std::vector<Record>&& records, const ClassDecl& decl) {
  return record_list(std::move(records),
                     [&decl](Record&& r) { return new_class_instance(decl, std::move(r)); });
}

}  // namespace kavelune_python
