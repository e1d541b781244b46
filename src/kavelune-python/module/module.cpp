// Module initialiser of `kavelune`. The module is built once per process, in
// the order of its member table; members whose bindings do not exist yet are
// skipped, so `__all__` is always a subsequence of the table. Importing runs
// no simulation code and starts no thread.
//
// Single-phase initialisation with a module definition whose state size is
// 0 (not -1): CPython then calls this entry again on a re-import instead of
// copying the module's dict into a new object, so a re-import returns the
// very same module and a second interpreter is refused here.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "kavelune-python/layer/call.h"
#include "kavelune-python/layer/errors.h"
#include "kavelune-python/layer/module_table.h"
#include "kavelune-python/module/bindings.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune-python/tables/module_rows.h"

using namespace kavelune_python;

namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "kavelune", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
PyObject* g_module = nullptr;
std::atomic<std::int64_t> g_owner{-1};

// Adds one row of the member table; false with an error. Rows without
// bindings yet are skipped.
bool add_member(PyObject* m, const tables::ModuleMemberRow& row) {
  using K = tables::MemberKind;
  switch (row.kind) {
    case K::Function:
      if (PyMethodDef* def = module_function(row.name)) return add_function(m, def, "kavelune");
      return true;
    case K::Class:
      if (row.name == "Shape") return add_class(m, shape_class());
      if (row.name == "DisjointIndices") return add_class(m, disjoint_indices_class());
      if (row.name == "SceneModel") return add_class(m, scene_model_class());
      if (row.name == "SceneData") return add_class(m, scene_data_class());
      if (row.name == "Options") return add_class(m, options_class());
      if (row.name == "ReportFlags") return add_class(m, report_flags_class());
      if (row.name == "Body") return add_class(m, body_class());
      if (row.name == "Mocap") return add_class(m, mocap_class());
      if (row.name == "ContactQuery") return add_class(m, contact_query_class_decl());
      if (row.name == "Link") return add_class(m, link_class());
      if (const ClassDecl* geom = geom_class_named(row.name)) return add_class(m, *geom);
      if (row.name == "Joint") return add_class(m, joint_class());
      if (row.name == "FloatingBase") return add_class(m, floating_base_class());
      if (row.name == "Actuator") return add_class(m, actuator_class());
      if (row.name == "Keyframe") return add_class(m, keyframe_class());
      if (row.name == "GeneralActuator") return add_class(m, actuator_kind_class(0));
      if (row.name == "MotorActuator") return add_class(m, actuator_kind_class(1));
      if (row.name == "PositionActuator") return add_class(m, actuator_kind_class(2));
      if (row.name == "VelocityActuator") return add_class(m, actuator_kind_class(3));
      if (row.name == "AdhesionActuator") return add_class(m, actuator_kind_class(4));
      if (row.name == "Site") return add_class(m, site_class_decl());
      if (row.name == "Camera") return add_class(m, camera_class());
      if (row.name == "CameraMgr") return add_class(m, camera_mgr_class());
      if (row.name == "HField") return add_class(m, hfield_class());
      if (row.name == "TerrainScanner") return add_class(m, terrain_scanner_class());
      return true;
    case K::Exception:
      // The family's registration adds all four, base first.
      if (row.name == "ActuatorOverrideError") return register_actuator_override_errors(m);
      return true;
    case K::Submodule:
#ifdef KAVELUNE_HAS_COACD
      if (row.name == "coacd") return build_coacd_module(m);
#endif
      if (row.name == "low") return build_low_module(m);
      if (row.name == "kvx") return build_kvx_module(m);
      return true;
  }
  return true;
}

bool build_kavelune_module(PyObject* m) {
  for (const tables::ModuleMemberRow& row : tables::kavelune_members()) {
    if (!add_member(m, row)) return false;
  }
  // Outside the table (and `__all__`): the panic type and the log entry.
  PyObject* panic = panic_exception();
  Py_INCREF(panic);
  if (PyModule_AddObject(m, "PanicException", panic) != 0) {
    Py_DECREF(panic);
    return false;
  }
  PyObject* log = new_function(log_function(), "kavelune");
  if (log == nullptr || PyModule_AddObject(m, "_log", log) != 0) {
    Py_XDECREF(log);
    return false;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_kavelune() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) return nullptr;
  std::int64_t owner = -1;
  if (!g_owner.compare_exchange_strong(owner, id) && owner != id) {
    PyErr_SetString(PyExc_ImportError,
                    "kavelune does not support sub-interpreters: it is already loaded in "
                    "another interpreter of this process");
    return nullptr;
  }
  if (g_module != nullptr) {
    Py_INCREF(g_module);
    return g_module;
  }
  if (create_panic_exception() == nullptr) return nullptr;
  PyObject* result = nullptr;
  catch_into_python([&] {
    if (!start_module_logging()) return;
    PyObject* m = PyModule_Create(&g_module_def);
    if (m == nullptr) return;
    if (!build_kavelune_module(m)) {
      Py_DECREF(m);
      return;
    }
    g_module = m;
    Py_INCREF(m);
    result = m;
  });
  return result;
}
