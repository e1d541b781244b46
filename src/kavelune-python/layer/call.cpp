#include "kavelune-python/layer/call.h"

namespace kavelune_python {
namespace detail {

bool parse_arguments(PyObject* args, PyObject* kwargs, const ParsedSignature& sig, PyObject** o) {
  static_assert(kMaxParams == 16);
  // The format consumes exactly as many pointers as the signature has
  // parameters; the rest are ignored.
  return PyArg_ParseTupleAndKeywords(args, kwargs, sig.format.c_str(),
                                     const_cast<char**>(sig.kwlist.data()), &o[0], &o[1], &o[2],
                                     &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10],
                                     &o[11], &o[12], &o[13], &o[14], &o[15]) != 0;
}

void bind_row(RowInfo& info, std::string_view name, std::string_view signature,
              std::string_view doc, Gil gil, bool method, PyCFunction entry, int flags) {
  if (info.bound) {
    if (info.name == name) return;  // the same row asked for again
    kavel_utils::fatal("one binding serves two rows: {} and {}", info.name, name);
  }
  info.name = std::string(name);
  info.doc = compose_doc(name, signature, doc, method);
  parse_signature(name, signature, info.sig);
  info.gil = gil;
  info.def = PyMethodDef{info.name.c_str(), entry, flags, info.doc.c_str()};
  info.bound = true;
}

}  // namespace detail

PyObject* new_function(PyMethodDef* def, const char* module) {
  PyObject* name = PyUnicode_FromString(module);
  if (name == nullptr) return nullptr;
  PyObject* f = PyCFunction_NewEx(def, nullptr, name);
  Py_DECREF(name);
  return f;
}

}  // namespace kavelune_python
