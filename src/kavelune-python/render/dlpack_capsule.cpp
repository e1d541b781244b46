#include "kavelune-python/render/dlpack_capsule.h"

#include <cstring>

namespace kavelune_python {

namespace {
constexpr const char* kUnconsumed = "dltensor";
}

void dlpack_capsule_destructor(PyObject* capsule) {
  // A destructor raises nothing and keeps any error already set.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  const char* name = PyCapsule_GetName(capsule);
  if (name != nullptr && std::strcmp(name, kUnconsumed) == 0) {
    auto* tensor = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule, kUnconsumed));
    if (tensor != nullptr && tensor->deleter != nullptr) tensor->deleter(tensor);
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}

PyObject* new_dlpack_capsule(DLManagedTensor* tensor) {
  return PyCapsule_New(tensor, kUnconsumed, &dlpack_capsule_destructor);
}

}  // namespace kavelune_python
