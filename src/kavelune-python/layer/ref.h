#pragma once
// An owned Python reference stored inside a class value. Copying, assigning
// and destroying it touch reference counts, so they happen with the GIL held;
// bindings that release the GIL never copy or drop one (workers never hold
// Python references).

#include <Python.h>

#include <utility>
#include <vector>

namespace kavelune_python {

class PyRef {
 public:
  PyRef() = default;
  static PyRef borrow(PyObject* o) {
    Py_XINCREF(o);
    return PyRef(o);
  }
  static PyRef steal(PyObject* o) { return PyRef(o); }
  PyRef(const PyRef& o) : obj_(o.obj_) { Py_XINCREF(obj_); }
  PyRef(PyRef&& o) noexcept : obj_(std::exchange(o.obj_, nullptr)) {}
  PyRef& operator=(PyRef o) noexcept {
    std::swap(obj_, o.obj_);
    return *this;
  }
  ~PyRef() { Py_XDECREF(obj_); }

  PyObject* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  // A new reference (None when empty).
  PyObject* new_reference() const {
    PyObject* o = obj_ != nullptr ? obj_ : Py_None;
    Py_INCREF(o);
    return o;
  }
  int visit(visitproc visit, void* arg) const {
    Py_VISIT(obj_);
    return 0;
  }
  void clear() { Py_CLEAR(obj_); }

 private:
  explicit PyRef(PyObject* o) : obj_(o) {}
  PyObject* obj_ = nullptr;
};

inline int visit_all(const std::vector<PyRef>& refs, visitproc visit, void* arg) {
  for (const PyRef& r : refs) {
    if (int e = r.visit(visit, arg)) return e;
  }
  return 0;
}

}  // namespace kavelune_python
