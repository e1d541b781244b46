#include "kavelune-python/layer/fields.h"

#include "kavelune-python/layer/convert.h"
#include "kavelune-python/layer/errors.h"

namespace kavelune_python {
namespace {

template <class T, class F>
PyObject* list_of(const std::vector<T>& v, F&& make) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* item = make(v[i]);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* str_of(const std::string& s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}
PyObject* f32_of(float f) {
  return PyFloat_FromDouble(static_cast<double>(f));
}
PyObject* u64_of(std::uint64_t v) {
  return PyLong_FromUnsignedLongLong(v);
}

template <class T, class F>
PyObject* optional_of(const std::optional<T>& v, F&& make) {
  if (!v) Py_RETURN_NONE;
  return make(*v);
}

PyObject* field_value(const FieldRow& f, const void* p) {
  switch (f.kind) {
    case FieldKind::U8:
      return PyLong_FromLong(*static_cast<const std::uint8_t*>(p));
    case FieldKind::U32:
      return PyLong_FromUnsignedLong(*static_cast<const std::uint32_t*>(p));
    case FieldKind::U64:
      return u64_of(*static_cast<const std::uint64_t*>(p));
    case FieldKind::I32:
      return PyLong_FromLong(*static_cast<const std::int32_t*>(p));
    case FieldKind::I64:
      return PyLong_FromLongLong(*static_cast<const std::int64_t*>(p));
    case FieldKind::F32:
      return f32_of(*static_cast<const float*>(p));
    case FieldKind::F64:
      return PyFloat_FromDouble(*static_cast<const double*>(p));
    case FieldKind::Bool:
      return PyBool_FromLong(*static_cast<const bool*>(p) ? 1 : 0);
    case FieldKind::Str:
      return str_of(*static_cast<const std::string*>(p));
    case FieldKind::OptU64:
      return optional_of(*static_cast<const std::optional<std::uint64_t>*>(p), u64_of);
    case FieldKind::OptF32:
      return optional_of(*static_cast<const std::optional<float>*>(p), f32_of);
    case FieldKind::OptF64:
      return optional_of(*static_cast<const std::optional<double>*>(p), PyFloat_FromDouble);
    case FieldKind::OptBool:
      return optional_of(*static_cast<const std::optional<bool>*>(p),
                         [](bool b) { return PyBool_FromLong(b ? 1 : 0); });
    case FieldKind::OptStr:
      return optional_of(*static_cast<const std::optional<std::string>*>(p), str_of);
    case FieldKind::F32Array: {
      const float* a = static_cast<const float*>(p);
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(f.count));
      if (list == nullptr) return nullptr;
      for (std::size_t i = 0; i < f.count; ++i) {
        PyObject* item = f32_of(a[i]);
        if (item == nullptr) {
          Py_DECREF(list);
          return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
      }
      return list;
    }
    case FieldKind::VecF32:
      return list_of(*static_cast<const std::vector<float>*>(p), f32_of);
    case FieldKind::VecU32:
      return list_of(*static_cast<const std::vector<std::uint32_t>*>(p),
                     [](std::uint32_t v) { return PyLong_FromUnsignedLong(v); });
    case FieldKind::VecU64:
      return list_of(*static_cast<const std::vector<std::uint64_t>*>(p), u64_of);
    case FieldKind::VecI32:
      return list_of(*static_cast<const std::vector<std::int32_t>*>(p),
                     [](std::int32_t v) { return PyLong_FromLong(v); });
    case FieldKind::VecPoint3:
      return list_of(*static_cast<const std::vector<std::array<float, 3>>*>(p),
                     [](const std::array<float, 3>& q) -> PyObject* {
                       return list_of(std::vector<float>(q.begin(), q.end()), f32_of);
                     });
    case FieldKind::VecPairU64:
      return list_of(*static_cast<const std::vector<std::pair<std::uint64_t, std::uint64_t>>*>(p),
                     [](const std::pair<std::uint64_t, std::uint64_t>& q) {
                       return Py_BuildValue("(KK)", static_cast<unsigned long long>(q.first),
                                            static_cast<unsigned long long>(q.second));
                     });
    case FieldKind::VecStr:
      return list_of(*static_cast<const std::vector<std::string>*>(p), str_of);
    case FieldKind::Record:
      return new_class_instance_copy(f.record(), p);
    case FieldKind::OptRecord:
      if (f.size(p) == 0) Py_RETURN_NONE;
      return new_class_instance_copy(f.record(), f.element(p, 0));
    case FieldKind::VecRecord: {
      const std::size_t n = f.size(p);
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
      if (list == nullptr) return nullptr;
      for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = new_class_instance_copy(f.record(), f.element(p, i));
        if (item == nullptr) {
          Py_DECREF(list);
          return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
      }
      return list;
    }
    case FieldKind::Object:
      return static_cast<const PyRef*>(p)->new_reference();
    case FieldKind::VecObject:
      return list_of(*static_cast<const std::vector<PyRef>*>(p),
                     [](const PyRef& r) { return r.new_reference(); });
  }
  PyErr_SetString(PyExc_SystemError, "unknown field kind");
  return nullptr;
}

}  // namespace

PyObject* field_get(PyObject* self, void* closure) {
  const FieldRow& f = *static_cast<const FieldRow*>(closure);
  BorrowFlag& flag = *reinterpret_cast<BorrowFlag*>(reinterpret_cast<char*>(self) + f.flag_offset);
  if (!flag.try_shared()) {
    PyErr_SetString(PyExc_RuntimeError, kAlreadyMutablyBorrowed);
    return nullptr;
  }
  Py_INCREF(self);
  PyObject* result = nullptr;
  catch_into_python(
      [&] { result = field_value(f, f.address(reinterpret_cast<char*>(self) + kValueOffset)); });
  flag.release_shared();
  Py_DECREF(self);
  return result;
}

int field_set(PyObject* self, PyObject* value, void* closure) {
  const FieldRow& f = *static_cast<const FieldRow*>(closure);
  if (value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "can't delete attribute");
    return -1;
  }
  BorrowFlag& flag = *reinterpret_cast<BorrowFlag*>(reinterpret_cast<char*>(self) + f.flag_offset);
  if (!flag.try_exclusive()) {
    PyErr_SetString(PyExc_RuntimeError, kAlreadyBorrowed);
    return -1;
  }
  Py_INCREF(self);
  const bool ok = catch_into_python(
      [&] { f.assign(f.address(reinterpret_cast<char*>(self) + kValueOffset), value, f.name); });
  flag.release_exclusive();
  Py_DECREF(self);
  return ok ? 0 : -1;
}

namespace detail {

void assign_value(bool& dst, PyObject* v, const char* name) {
  dst = Bool::from(ArgSlot{v, name}).value;
}
void assign_value(float& dst, PyObject* v, const char* name) {
  dst = F32::from(ArgSlot{v, name}).value;
}
void assign_value(double& dst, PyObject* v, const char* name) {
  dst = F64::from(ArgSlot{v, name}).value;
}
void assign_value(std::uint64_t& dst, PyObject* v, const char* name) {
  dst = U64::from(ArgSlot{v, name}).value;
}
void assign_value(std::uint32_t& dst, PyObject* v, const char* name) {
  dst = U32::from(ArgSlot{v, name}).value;
}
void assign_value(std::int32_t& dst, PyObject* v, const char* name) {
  dst = I32::from(ArgSlot{v, name}).value;
}
void assign_value(std::int64_t& dst, PyObject* v, const char* name) {
  dst = I64::from(ArgSlot{v, name}).value;
}
void assign_value(std::string& dst, PyObject* v, const char* name) {
  dst = Str::from(ArgSlot{v, name}).value;
}
void assign_value(PyRef& dst, PyObject* v, const char* name) {
  dst = PyRef::borrow(v);
}

}  // namespace detail
}  // namespace kavelune_python
