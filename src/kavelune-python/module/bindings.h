#pragma once
// The members of `kavelune` that this folder binds. The module initialiser
// (module.cpp) registers them in the order of the module's member table;
// members whose bindings do not exist yet are skipped.

#include <Python.h>

#include <string_view>

#include "kavelune-python/layer/classes.h"

namespace kavelune_python {

// Starts process logging with base level INFO, first thing during import.
// False with a Python RuntimeError set when logging cannot be started; a host
// that owns logging gets one RuntimeWarning per process.
bool start_module_logging();

// `_log(level, target, message)`: a private entry for scripts and the demo.
PyMethodDef* log_function();

// The module-level function rows that exist, by name; nullptr otherwise.
PyMethodDef* module_function(std::string_view name);

// `kavelune.coacd`, in builds that have the decomposition library.
bool build_coacd_module(PyObject* parent);
// `kavelune.low`: the low-level model and data views and their records.
bool build_low_module(PyObject* parent);
// `kavelune.kvx`: the scene format's enumerations that results hand out.
bool build_kvx_module(PyObject* parent);

const ClassDecl& shape_class();
// `kavelune.kvx.DampingType`: Kv (0), Dampratio (1).
const ClassDecl& damping_type_class();
// `kavelune.low.ColliderShape`, added by the builder of the low submodule.
const ClassDecl& collider_shape_class();
const ClassDecl& disjoint_indices_class();

}  // namespace kavelune_python
