#include "kavelune-python/layer/module_table.h"

#include <map>
#include <string>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/call.h"
#include "kavelune-python/tables/module_rows.h"

namespace kavelune_python {

bool add_module_member(PyObject* module, std::string_view name, PyObject* value) {
  if (value == nullptr) return false;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) != 0) {
      fatal_after_print("could not create __all__");
    }
  }
  PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  if (text == nullptr || !PyList_Check(all) || PyList_Append(all, text) != 0) {
    Py_XDECREF(text);
    Py_DECREF(all);
    fatal_after_print("could not append " + std::string(name) + " to __all__");
  }
  Py_DECREF(all);
  const int rc = PyObject_SetAttr(module, text, value);
  Py_DECREF(text);
  Py_DECREF(value);
  return rc == 0;
}

bool add_class(PyObject* module, const ClassDecl& decl) {
  PyTypeObject* type = try_class_type_object(decl);
  if (type == nullptr) return false;
  Py_INCREF(type);
  return add_module_member(module, decl.row->name, reinterpret_cast<PyObject*>(type));
}

bool add_function(PyObject* module, PyMethodDef* def, const char* module_name) {
  PyObject* f = new_function(def, module_name);
  if (f == nullptr) return false;
  return add_module_member(module, def->ml_name, f);
}

PyObject* new_submodule(const char* short_name) {
  return PyModule_New(short_name);
}

namespace {

// Runs `statement` with __main__'s namespace as globals.
bool run_in_main(const std::string& statement, PyObject* locals) {
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  if (main == nullptr) return false;
  PyObject* globals = PyModule_GetDict(main);  // borrowed
  if (PyDict_GetItemString(globals, "__builtins__") == nullptr) {
    if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) != 0) return false;
  }
  PyObject* r =
      PyRun_String(statement.c_str(), Py_file_input, globals, locals != nullptr ? locals : globals);
  if (r == nullptr) return false;
  Py_DECREF(r);
  return true;
}

}  // namespace

bool register_submodule(PyObject* child, std::string_view parent_name) {
  PyObject* name = PyObject_GetAttrString(child, "__name__");
  if (name == nullptr) return false;
  const char* short_name = PyUnicode_AsUTF8(name);
  if (short_name == nullptr) {
    Py_DECREF(name);
    return false;
  }
  const std::string statement =
      "import sys; sys.modules['" + std::string(parent_name) + "." + short_name + "'] = submodule";
  Py_DECREF(name);
  PyObject* locals = PyDict_New();
  if (locals == nullptr || PyDict_SetItemString(locals, "submodule", child) != 0 ||
      statement.find('\0') != std::string::npos) {
    Py_XDECREF(locals);
    kavel_utils::fatal(statement);
  }
  const bool ok = run_in_main(statement, locals);
  Py_DECREF(locals);
  if (!ok) {
    PyErr_Print();
    run_in_main("import sys; sys.stderr.flush()", nullptr);
    PyErr_Clear();
    kavel_utils::fatal(statement);
  }
  return true;
}

bool attach_submodule(PyObject* parent, const char* name, PyObject* child, bool filled) {
  if (!filled) {
    Py_DECREF(child);
    return false;
  }
  Py_INCREF(child);
  if (!add_module_member(parent, name, child)) {
    Py_DECREF(child);
    return false;
  }
  const bool registered = register_submodule(child, "kavelune");
  Py_DECREF(child);
  return registered;
}

PyObject* exception_type(std::string_view attribute) {
  static std::map<std::string, PyObject*, std::less<>> cells;
  if (auto it = cells.find(attribute); it != cells.end()) return it->second;
  const tables::ExceptionRow* row = nullptr;
  for (const tables::ExceptionRow& r : tables::exception_rows()) {
    if (r.attribute == attribute) row = &r;
  }
  if (row == nullptr) kavel_utils::fatal("no exception type named " + std::string(attribute));
  PyObject* base = row->base == "ValueError"  ? PyExc_ValueError
                   : row->base == "Exception" ? PyExc_Exception
                                              : exception_type(row->base);
  const std::string dotted(row->dotted_name);
  const std::string doc(row->doc);
  PyObject* type = PyErr_NewExceptionWithDoc(dotted.c_str(), doc.c_str(), base, nullptr);
  if (type == nullptr) {
    std::string description = "SystemError: attempted to fetch exception but none was set";
    if (PyErr_Occurred()) {
      PyObject *et, *ev, *etb;
      PyErr_Fetch(&et, &ev, &etb);
      PyErr_NormalizeException(&et, &ev, &etb);
      if (PyObject* s = ev != nullptr ? PyObject_Str(ev) : nullptr) {
        description =
            std::string(reinterpret_cast<PyTypeObject*>(et)->tp_name) + ": " + PyUnicode_AsUTF8(s);
        Py_DECREF(s);
      }
      Py_XDECREF(et);
      Py_XDECREF(ev);
      Py_XDECREF(etb);
    }
    kavel_utils::fatal("Failed to initialize new exception type.: " + description);
  }
  // Creating the base may have run Python code; the first type stored wins.
  auto [it, inserted] = cells.emplace(std::string(attribute), type);
  if (!inserted) Py_DECREF(type);
  return it->second;
}

bool register_actuator_override_errors(PyObject* module) {
  for (const char* name :
       {"ActuatorOverrideError", "ActuatorOverrideInvalidValueError",
        "ActuatorOverrideUnsupportedTypeError", "ActuatorOverrideDampingTypeError"}) {
    PyObject* type = exception_type(name);
    Py_INCREF(type);
    if (!add_module_member(module, name, type)) return false;
  }
  return true;
}

}  // namespace kavelune_python
