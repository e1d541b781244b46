#pragma once
// Python classes of the module: one ClassDecl per class, built from its data
// row (kavelune-python/tables/class_rows.h) and the member tables its
// bindings supply, turned into a heap type by PyType_FromSpecWithBases on
// first use and kept for the process.
//
// Instance layout: the object header, the class's C++ value at a fixed
// offset, its borrow flag, and for the two dict classes the instance
// dictionary. Within one class chain at most one class holds a value (the
// Geom and Actuator subclasses hold none; the goal bases hold none), so
// the value and the flag sit at offsets that depend on the value type alone.
//
// Cyclic GC: a class is collected when its value holds Python references
// (the value type has traverse/clear), when it has an instance dict, or when
// its row says so. Without it, a model and the entity objects that point
// back at it would form an uncollectable cycle.

#include <Python.h>
#include <structmember.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kavelune-python/layer/borrow.h"
#include "kavelune-python/layer/errors.h"
#include "kavelune-python/tables/class_rows.h"

namespace kavelune_python {

inline constexpr std::size_t kValueOffset = (sizeof(PyObject) + 15) / 16 * 16;

template <class T>
constexpr std::size_t flag_offset_of() {
  if constexpr (std::is_void_v<T>) {
    return kValueOffset;
  } else {
    static_assert(alignof(T) <= 16, "class values are placed at a 16-byte aligned offset");
    return kValueOffset +
           (sizeof(T) + alignof(BorrowFlag) - 1) / alignof(BorrowFlag) * alignof(BorrowFlag);
  }
}

template <class T>
T* value_ptr(PyObject* o) {
  return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(o) + kValueOffset));
}
template <class T>
BorrowFlag& flag_of(PyObject* o) {
  return *reinterpret_cast<BorrowFlag*>(reinterpret_cast<char*>(o) + flag_offset_of<T>());
}

template <class T>
concept TraversesReferences = requires(T& v, visitproc visit, void* arg) {
  { v.traverse(visit, arg) } -> std::same_as<int>;
  v.clear();
};

struct FieldRow;

struct EnumMember {
  const char* name;
  long long value;
};

// The value of every enumeration class.
struct EnumValue {
  long long value;
};

struct ClassDecl {
  const tables::ClassRow* row = nullptr;
  const ClassDecl* base = nullptr;
  std::string spec_name;  // module + "." + name; CPython keeps the pointer
  std::size_t value_size = 0;
  std::size_t flag_offset = 0;
  std::size_t basicsize = 0;
  std::size_t dict_offset = 0;  // 0 without an instance dict
  bool collected = false;
  destructor dealloc = nullptr;
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
  newfunc constructor = nullptr;
  // Copy of a value into uninitialised storage (record fields hand out copies).
  void (*copy_value)(void* dst, const void* src) = nullptr;
  std::vector<PyMethodDef> methods;  // null-terminated
  std::vector<PyGetSetDef> getsets;  // null-terminated
  std::vector<PyMemberDef> members;  // null-terminated
  std::vector<PyType_Slot> slots;    // extra slots (len, repr, number, compare)
  std::vector<const FieldRow*> fields;
  std::vector<EnumMember> enum_members;

  // Process-wide cells; never emptied once filled.
  mutable std::once_flag doc_once;
  mutable std::string doc;
  mutable PyTypeObject* type = nullptr;
  mutable std::atomic<bool> attributes_stored{false};
  mutable std::mutex threads_lock;
  mutable std::vector<std::thread::id> threads_storing;

  ClassDecl() = default;
  ClassDecl(const ClassDecl&) = delete;
  ClassDecl& operator=(const ClassDecl&) = delete;
};

// The class documentation: the doc text, or for a class with a text
// signature "Name(sig)\n--\n\n" + doc text. Built once, kept for the process.
const char* class_doc(const ClassDecl& decl);

// The type object, built on first use; nullptr with RuntimeError "An error
// occurred while initializing class X" (its cause chained) on failure.
PyTypeObject* try_class_type_object(const ClassDecl& decl);
// Same, but a failure prints the Python error and is fatal.
PyTypeObject* class_type_object(const ClassDecl& decl);

// The declaration behind a type built here (walking up from a Python
// subclass); nullptr for foreign types.
const ClassDecl* decl_of_type(PyTypeObject* type);

template <class T>
PyObject* new_class_instance_of_type(PyTypeObject* type, T&& value) {
  PyObject* o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;  // `value` is released by its owner
  new (value_ptr<std::remove_cvref_t<T>>(o)) std::remove_cvref_t<T>(std::forward<T>(value));
  return o;
}

template <class T>
PyObject* new_class_instance(const ClassDecl& decl, T&& value) {
  return new_class_instance_of_type(class_type_object(decl), std::forward<T>(value));
}

// A new instance holding a copy of the value at `src` (record fields).
PyObject* new_class_instance_copy(const ClassDecl& decl, const void* src);

// The release operations: the value's destructor runs and the memory is
// freed; a fatal error inside reaches sys.unraisablehook as PanicException.
template <class T>
void release_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  if (PyType_IS_GC(type)) PyObject_GC_UnTrack(self);
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  const bool ok = catch_into_python([&] {
    if constexpr (!std::is_void_v<T>) value_ptr<T>(self)->~T();
  });
  if (!ok) PyErr_WriteUnraisable(nullptr);
  if (type->tp_dictoffset != 0) {
    if (PyObject** dict = _PyObject_GetDictPtr(self)) Py_CLEAR(*dict);
  }
  type->tp_free(self);
  Py_DECREF(type);
  PyErr_Restore(et, ev, etb);
}

template <class T>
int traverse_instance(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  if constexpr (TraversesReferences<T>) {
    if (int r = value_ptr<T>(self)->traverse(visit, arg)) return r;
  }
  if (Py_TYPE(self)->tp_dictoffset != 0) {
    if (PyObject** dict = _PyObject_GetDictPtr(self)) Py_VISIT(*dict);
  }
  return 0;
}

template <class T>
int clear_instance(PyObject* self) {
  if constexpr (TraversesReferences<T>) value_ptr<T>(self)->clear();
  if (Py_TYPE(self)->tp_dictoffset != 0) {
    if (PyObject** dict = _PyObject_GetDictPtr(self)) Py_CLEAR(*dict);
  }
  return 0;
}

// tp_new of a class that declares no constructor.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// Replaces the current Python error with `type`(message) whose __cause__ is
// the replaced error.
void raise_chained(PyObject* type, const std::string& message);

}  // namespace kavelune_python
