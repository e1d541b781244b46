// `kavelune.kvx`: the scene format's enumerations that results of other
// classes hand out (an actuator's `damping_type`).

#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/layer/module_table.h"
#include "kavelune-python/module/bindings.h"

namespace kavelune_python {

const ClassDecl& damping_type_class() {
  static const ClassDecl& decl = ClassBuilder<EnumValue>("kavelune.kvx", "DampingType")
                                     .enumeration({{"Kv", 0}, {"Dampratio", 1}})
                                     .build();
  return decl;
}

bool build_kvx_module(PyObject* parent) {
  PyObject* m = new_submodule("kvx");
  if (m == nullptr) return false;
  return attach_submodule(parent, "kvx", m, add_class(m, damping_type_class()));
}

}  // namespace kavelune_python
