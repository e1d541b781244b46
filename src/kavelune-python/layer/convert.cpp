#include "kavelune-python/layer/convert.h"

#include <cstring>
#include <string>

namespace kavelune_python {

void raise_argument_error(const char* name, std::string_view reason) {
  const std::string text = "argument '" + std::string(name) + "': " + std::string(reason);
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw PyErrorSet{};
}

void rethrow_conversion_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PyErrorSet{};
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  PyErr_NormalizeException(&et, &ev, &etb);
  std::string reason = "invalid value";
  if (ev != nullptr) {
    if (PyObject* s = PyObject_Str(ev)) {
      if (const char* u = PyUnicode_AsUTF8(s)) reason = u;
      Py_DECREF(s);
    }
  }
  PyErr_Clear();
  Py_XDECREF(et);
  Py_XDECREF(ev);
  Py_XDECREF(etb);
  raise_argument_error(name, reason);
}

void raise_cannot_convert(const char* name, PyObject* obj, std::string_view target) {
  raise_argument_error(name, "'" + std::string(Py_TYPE(obj)->tp_name) +
                                 "' object cannot be converted to '" + std::string(target) + "'");
}

Str Str::from(ArgSlot s) {
  if (!PyUnicode_Check(s.obj)) raise_cannot_convert(s.name, s.obj, "PyString");
  Py_ssize_t n = 0;
  const char* u = PyUnicode_AsUTF8AndSize(s.obj, &n);
  if (u == nullptr) rethrow_conversion_error(s.name);
  return Str{std::string(u, static_cast<std::size_t>(n))};
}

PathStr PathStr::from(ArgSlot s) {
  PyObject* path = PyOS_FSPath(s.obj);
  if (path == nullptr) rethrow_conversion_error(s.name);
  if (!PyUnicode_Check(path)) {
    Py_DECREF(path);
    raise_cannot_convert(s.name, s.obj, "PyString");
  }
  Py_ssize_t n = 0;
  const char* u = PyUnicode_AsUTF8AndSize(path, &n);
  if (u == nullptr) {
    Py_DECREF(path);
    rethrow_conversion_error(s.name);
  }
  PathStr out{std::string(u, static_cast<std::size_t>(n))};
  Py_DECREF(path);
  return out;
}

Bool Bool::from(ArgSlot s) {
  if (PyBool_Check(s.obj)) return Bool{s.obj == Py_True};
  // NumPy's boolean scalar counts as a bool; integers do not.
  if (std::strcmp(Py_TYPE(s.obj)->tp_name, "numpy.bool_") == 0) {
    const int t = PyObject_IsTrue(s.obj);
    if (t < 0) rethrow_conversion_error(s.name);
    return Bool{t == 1};
  }
  raise_cannot_convert(s.name, s.obj, "PyBool");
}

F64 F64::from(ArgSlot s) {
  const double v = PyFloat_AsDouble(s.obj);
  if (v == -1.0 && PyErr_Occurred()) rethrow_conversion_error(s.name);
  return F64{v};
}

long long to_signed(ArgSlot s, long long lo, long long hi) {
  PyObject* index = PyNumber_Index(s.obj);
  if (index == nullptr) rethrow_conversion_error(s.name);
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (v == -1 && PyErr_Occurred()) throw PyErrorSet{};
  if (overflow != 0 || v < lo || v > hi) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    throw PyErrorSet{};
  }
  return v;
}

unsigned long long to_unsigned(ArgSlot s, unsigned long long hi) {
  PyObject* index = PyNumber_Index(s.obj);
  if (index == nullptr) rethrow_conversion_error(s.name);
  const unsigned long long v = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrorSet{};
  if (v > hi) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    throw PyErrorSet{};
  }
  return v;
}

void check_sequence_argument(ArgSlot s) {
  if (PyUnicode_Check(s.obj)) raise_argument_error(s.name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(s.obj)) raise_cannot_convert(s.name, s.obj, "Sequence");
}

}  // namespace kavelune_python
