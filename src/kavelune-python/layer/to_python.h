#pragma once
// C++ results turned into Python objects (GIL held): None for void, bool,
// int, float, str, optional (None when empty), vector (list), tuple/pair
// (tuple), an owned reference, or a new instance of a module class.

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kavelune-python/layer/classes.h"

namespace kavelune_python {

// An owned reference handed back as the result.
struct Owned {
  PyObject* obj = nullptr;
};

// A value that becomes a new instance of the class `Decl`.
template <class T, const ClassDecl& (*Decl)()>
struct NewInstance {
  T value;
};

inline PyObject* to_python(bool v) {
  return PyBool_FromLong(v ? 1 : 0);
}
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) PyObject* to_python(T v) {
  if constexpr (std::is_signed_v<T>) {
    return PyLong_FromLongLong(static_cast<long long>(v));
  } else {
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
  }
}
inline PyObject* to_python(double v) {
  return PyFloat_FromDouble(v);
}
inline PyObject* to_python(float v) {
  return PyFloat_FromDouble(static_cast<double>(v));
}
inline PyObject* to_python(std::string_view v) {
  return PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()));
}
inline PyObject* to_python(const std::string& v) {
  return to_python(std::string_view(v));
}
inline PyObject* to_python(const char* v) {
  return PyUnicode_FromString(v);
}
inline PyObject* to_python(Owned v) {
  return v.obj;
}

template <class T, const ClassDecl& (*Decl)()>
PyObject* to_python(NewInstance<T, Decl>&& v) {
  return new_class_instance(Decl(), std::move(v.value));
}

template <class T>
PyObject* to_python(std::optional<T>&& v);
template <class T>
PyObject* to_python(std::vector<T>&& v);
template <class... T>
PyObject* to_python(std::tuple<T...>&& v);
template <class A, class B>
PyObject* to_python(std::pair<A, B>&& v);

template <class T>
PyObject* to_python(std::optional<T>&& v) {
  if (!v) Py_RETURN_NONE;
  return to_python(std::move(*v));
}

template <class T>
PyObject* to_python(std::vector<T>&& v) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* item = to_python(std::move(v[i]));
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

template <class... T>
PyObject* to_python(std::tuple<T...>&& v) {
  PyObject* items[sizeof...(T)];
  bool ok = true;
  std::size_t i = 0;
  std::apply(
      [&](auto&&... e) {
        ((items[i] = ok ? to_python(std::move(e)) : nullptr, ok = ok && items[i] != nullptr, ++i),
         ...);
      },
      v);
  if (!ok) {
    for (std::size_t k = 0; k < sizeof...(T); ++k) Py_XDECREF(items[k]);
    return nullptr;
  }
  PyObject* t = PyTuple_New(sizeof...(T));
  if (t == nullptr) {
    for (PyObject* o : items) Py_DECREF(o);
    return nullptr;
  }
  for (std::size_t k = 0; k < sizeof...(T); ++k) PyTuple_SET_ITEM(t, k, items[k]);
  return t;
}

template <class A, class B>
PyObject* to_python(std::pair<A, B>&& v) {
  return to_python(std::tuple<A, B>(std::move(v.first), std::move(v.second)));
}

}  // namespace kavelune_python
