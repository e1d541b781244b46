#include "kavelune-python/layer/classes.h"

#include <algorithm>
#include <cstring>

#include "kavel-utils/fatal.h"

namespace kavelune_python {
namespace {

// Types built here, for finding a declaration from an instance's type.
std::vector<std::pair<PyTypeObject*, const ClassDecl*>> g_built;

PyObject* build_class_type(const ClassDecl& decl) {
  const tables::ClassRow& row = *decl.row;
  PyObject* base = nullptr;
  if (decl.base != nullptr) {
    PyTypeObject* b = try_class_type_object(*decl.base);
    if (b == nullptr) {
      fatal_after_print("failed to create type object for " + std::string(decl.base->row->name));
    }
    base = reinterpret_cast<PyObject*>(b);
  }
  const char* doc = class_doc(decl);
  if (doc == nullptr) return nullptr;

  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(decl.dealloc)});
  if (doc[0] != '\0') slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
  if (decl.methods.size() > 1)
    slots.push_back({Py_tp_methods, const_cast<PyMethodDef*>(decl.methods.data())});
  if (decl.getsets.size() > 1)
    slots.push_back({Py_tp_getset, const_cast<PyGetSetDef*>(decl.getsets.data())});
  if (decl.members.size() > 1)
    slots.push_back({Py_tp_members, const_cast<PyMemberDef*>(decl.members.data())});
  slots.push_back(
      {Py_tp_new,
       reinterpret_cast<void*>(decl.constructor != nullptr ? decl.constructor : &no_constructor)});
  if (decl.collected) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(decl.traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(decl.clear)});
  }
  for (const PyType_Slot& s : decl.slots) slots.push_back(s);
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (row.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  if (decl.collected) flags |= Py_TPFLAGS_HAVE_GC;
  PyType_Spec type_spec{decl.spec_name.c_str(), static_cast<int>(decl.basicsize), 0, flags,
                        slots.data()};
  PyObject* type = PyType_FromSpecWithBases(&type_spec, base);
  if (type != nullptr) g_built.emplace_back(reinterpret_cast<PyTypeObject*>(type), &decl);
  return type;
}

bool thread_is_storing(const ClassDecl& decl) {
  std::lock_guard lock(decl.threads_lock);
  const auto me = std::this_thread::get_id();
  return std::find(decl.threads_storing.begin(), decl.threads_storing.end(), me) !=
         decl.threads_storing.end();
}

void leave_storing(const ClassDecl& decl) {
  std::lock_guard lock(decl.threads_lock);
  const auto me = std::this_thread::get_id();
  std::erase(decl.threads_storing, me);
}

// Creates the class attributes (the members of an enumeration) and stores
// them on the type. False with a Python error set.
bool store_class_attributes(const ClassDecl& decl) {
  const std::string name(decl.row->name);
  std::vector<std::pair<const char*, PyObject*>> made;
  bool ok = true;
  for (const EnumMember& m : decl.enum_members) {
    PyObject* v = new_class_instance(decl, EnumValue{m.value});
    if (v == nullptr) {
      raise_chained(PyExc_RuntimeError,
                    "An error occurred while initializing `" + name + "." + m.name + "`");
      ok = false;
      break;
    }
    made.emplace_back(m.name, v);
  }
  for (auto& [attr, v] : made) {
    if (ok && PyObject_SetAttrString(reinterpret_cast<PyObject*>(decl.type), attr, v) != 0) {
      raise_chained(PyExc_RuntimeError,
                    "An error occurred while initializing `" + name + ".__dict__`");
      ok = false;
    }
    Py_DECREF(v);
  }
  return ok;
}

}  // namespace

const char* class_doc(const ClassDecl& decl) {
  std::call_once(decl.doc_once, [&] {
    const tables::ClassRow& row = *decl.row;
    if (row.text_signature.empty()) {
      decl.doc = std::string(row.doc);
    } else {
      decl.doc.append(row.name).append(row.text_signature).append("\n--\n\n").append(row.doc);
    }
  });
  if (std::memchr(decl.doc.data(), '\0', decl.doc.size()) != nullptr) {
    PyErr_SetString(PyExc_ValueError, "class doc cannot contain nul bytes");
    return nullptr;
  }
  return decl.doc.c_str();
}

void raise_chained(PyObject* type, const std::string& message) {
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  PyErr_NormalizeException(&et, &ev, &etb);
  if (etb != nullptr && ev != nullptr) PyException_SetTraceback(ev, etb);
  PyObject* err = PyObject_CallFunction(type, "s", message.c_str());
  if (err == nullptr) {
    Py_XDECREF(et);
    Py_XDECREF(ev);
    Py_XDECREF(etb);
    return;
  }
  if (ev != nullptr) {
    Py_INCREF(ev);
    PyException_SetContext(err, ev);
    PyException_SetCause(err, ev);  // steals
  }
  Py_XDECREF(et);
  Py_XDECREF(ev);
  Py_XDECREF(etb);
  PyErr_SetObject(type, err);
  Py_DECREF(err);
}

PyTypeObject* try_class_type_object(const ClassDecl& decl) {
  if (decl.type != nullptr && decl.attributes_stored.load(std::memory_order_acquire)) {
    return decl.type;
  }
  const std::string failed =
      "An error occurred while initializing class " + std::string(decl.row->name);
  if (decl.type == nullptr) {
    PyObject* t = build_class_type(decl);
    if (t == nullptr) {
      raise_chained(PyExc_RuntimeError, failed);
      return nullptr;
    }
    // Building may run Python code; the first type stored wins.
    if (decl.type != nullptr) {
      Py_DECREF(t);
    } else {
      decl.type = reinterpret_cast<PyTypeObject*>(t);
    }
  }
  if (!decl.attributes_stored.load(std::memory_order_acquire)) {
    // A nested request from the thread storing the attributes (an
    // enumeration member needs its own class) gets the type at once.
    if (thread_is_storing(decl)) return decl.type;
    {
      std::lock_guard lock(decl.threads_lock);
      decl.threads_storing.push_back(std::this_thread::get_id());
    }
    const bool ok = store_class_attributes(decl);
    leave_storing(decl);
    if (!ok) {
      raise_chained(PyExc_RuntimeError, failed);
      return nullptr;
    }
    decl.attributes_stored.store(true, std::memory_order_release);
  }
  return decl.type;
}

PyTypeObject* class_type_object(const ClassDecl& decl) {
  PyTypeObject* t = try_class_type_object(decl);
  if (t == nullptr)
    fatal_after_print("failed to create type object for " + std::string(decl.row->name));
  return t;
}

const ClassDecl* decl_of_type(PyTypeObject* type) {
  for (PyTypeObject* t = type; t != nullptr; t = t->tp_base) {
    for (const auto& [built, decl] : g_built) {
      if (built == t) return decl;
    }
  }
  return nullptr;
}

PyObject* new_class_instance_copy(const ClassDecl& decl, const void* src) {
  PyTypeObject* type = class_type_object(decl);
  PyObject* o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;
  decl.copy_value(reinterpret_cast<char*>(o) + kValueOffset, src);
  return o;
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* name = PyType_GetName(type);
  if (name == nullptr) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "No constructor defined for <unknown>");
  } else {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name);
    Py_DECREF(name);
  }
  return nullptr;
}

}  // namespace kavelune_python
