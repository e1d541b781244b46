#pragma once
// Filling modules: every member goes through add_module_member, which appends
// its name to the module's __all__ before setting the attribute, so __all__
// keeps registration order. Submodules are plain modules named by their short
// name and entered in sys.modules under their dotted name.

#include <Python.h>

#include <string_view>

#include "kavelune-python/layer/classes.h"

namespace kavelune_python {

// Steals `value`. False with a Python error when the attribute cannot be set;
// a failure to extend __all__ is fatal.
bool add_module_member(PyObject* module, std::string_view name, PyObject* value);

// Adds a class's type object (built now) under its class name.
bool add_class(PyObject* module, const ClassDecl& decl);

// Adds a function row as a built-in function whose __module__ is `module_name`.
bool add_function(PyObject* module, PyMethodDef* def, const char* module_name);

// A new plain module named `short_name`; nullptr with an error.
PyObject* new_submodule(const char* short_name);

// Enters `child` (already added to its parent) in sys.modules under
// parent_name + "." + child.__name__. False with an error when the name
// cannot be read; a failing statement is fatal after printing the error.
bool register_submodule(PyObject* child, std::string_view parent_name);

// The end of building a submodule: when `filled`, adds `child` to `parent`
// under `name` and enters it in sys.modules under "kavelune." + name. Steals
// `child` in every case; false with an error when anything failed.
bool attach_submodule(PyObject* parent, const char* name, PyObject* child, bool filled);

// The exception type of a row of the exception table, created on first use
// (its base first); a failure is fatal.
PyObject* exception_type(std::string_view attribute);

// The four actuator override exception types, added to `kavelune` in order.
bool register_actuator_override_errors(PyObject* module);

}  // namespace kavelune_python
