#pragma once
// DLPack capsules handed out by the render bindings: a capsule named
// "dltensor" owns its managed tensor until a consumer takes it, which by the
// DLPack protocol renames the capsule ("used_dltensor") and from then frees
// the tensor through its deleter. The destructor therefore frees only a
// capsule still named "dltensor", so a tensor is freed exactly once.

#include <Python.h>
#include <dlpack/dlpack.h>

namespace kavelune_python {

void dlpack_capsule_destructor(PyObject* capsule);

// A new capsule owning `tensor`; nullptr with a Python error (the tensor is
// then still the caller's).
PyObject* new_dlpack_capsule(DLManagedTensor* tensor);

}  // namespace kavelune_python
