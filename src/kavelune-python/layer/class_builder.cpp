#include "kavelune-python/layer/class_builder.h"

namespace kavelune_python::detail {

FieldRow* keep_field(FieldRow row) {
  static std::deque<FieldRow> rows;  // stable addresses
  rows.push_back(row);
  return &rows.back();
}

PyObject* enum_repr(PyObject* self) {
  const ClassDecl* decl = decl_of_type(Py_TYPE(self));
  const long long v = value_ptr<EnumValue>(self)->value;
  if (decl != nullptr) {
    for (const EnumMember& m : decl->enum_members) {
      if (m.value == v) {
        const std::string text = std::string(decl->row->name) + "." + m.name;
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
      }
    }
  }
  return PyUnicode_FromFormat("%s(%lld)", Py_TYPE(self)->tp_name, v);
}

PyObject* enum_int(PyObject* self) {
  return PyLong_FromLongLong(value_ptr<EnumValue>(self)->value);
}

PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  const long long v = value_ptr<EnumValue>(self)->value;
  long long w = 0;
  if (Py_TYPE(other) == Py_TYPE(self)) {
    w = value_ptr<EnumValue>(other)->value;
  } else if (PyLong_Check(other)) {
    int overflow = 0;
    w = PyLong_AsLongLongAndOverflow(other, &overflow);
    if (w == -1 && PyErr_Occurred()) return nullptr;
    if (overflow != 0) return PyBool_FromLong(op == Py_NE);
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  return PyBool_FromLong((v == w) == (op == Py_EQ));
}

}  // namespace kavelune_python::detail
