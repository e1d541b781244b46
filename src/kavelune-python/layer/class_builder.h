#pragma once
// Declares a class: its row (found by module and name), the C++ type of its
// value (void for a class without one), and its members. `build()` returns
// the process-lived declaration; its type object is made on first use.
//
//   const ClassDecl& disjoint_indices_class() {
//     static const ClassDecl& decl =
//         ClassBuilder<DisjointIndices>("kavelune", "DisjointIndices")
//             .constructor<&make_disjoint_indices>()
//             .property<&disjoint_indices_size>("size", "...")
//             .len<&disjoint_indices_len>()
//             .build();
//     return decl;
//   }

#include <Python.h>
#include <structmember.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/call.h"
#include "kavelune-python/layer/classes.h"
#include "kavelune-python/layer/fields.h"

namespace kavelune_python {

namespace detail {
PyObject* enum_repr(PyObject* self);
PyObject* enum_int(PyObject* self);
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op);
// Field rows live as long as the process (getset closures point at them).
FieldRow* keep_field(FieldRow row);
}  // namespace detail

template <class T = void>
class ClassBuilder {
 public:
  ClassBuilder(std::string_view module, std::string_view name) : decl_(new ClassDecl) {
    decl_->row = tables::find_class_row(module, name);
    if (decl_->row == nullptr) kavel_utils::fatal("no class row for {}.{}", module, name);
    decl_->spec_name = std::string(module) + "." + std::string(name);
  }

  // A class declared outside the module's table (the test module's).
  explicit ClassBuilder(const tables::ClassRow& row) : decl_(new ClassDecl) {
    decl_->row = &row;
    decl_->spec_name = std::string(row.module) + "." + std::string(row.name);
  }

  ClassBuilder& base(const ClassDecl& b) {
    if (b.row->name != decl_->row->base || b.row->module != decl_->row->module) {
      kavel_utils::fatal("{} does not derive from {}", decl_->row->name, b.row->name);
    }
    decl_->base = &b;
    return *this;
  }

  template <auto Impl>
  ClassBuilder& constructor() {
    const tables::ClassRow& row = *decl_->row;
    if (!row.has_constructor) kavel_utils::fatal("{} declares no constructor", row.name);
    bind_constructor<Impl>(row.name, row.text_signature);
    decl_->constructor = &constructor_entry<Impl>;
    return *this;
  }

  template <auto Impl>
  ClassBuilder& method(std::string_view name, std::string_view signature, std::string_view doc,
                       Gil gil = Gil::Keep) {
    decl_->methods.push_back(*method_def<Impl>(name, signature, doc, gil, true));
    return *this;
  }

  // A method called on the class (no instance): CPython passes no self.
  template <auto Impl>
  ClassBuilder& static_method(std::string_view name, std::string_view signature,
                              std::string_view doc) {
    PyMethodDef def = *method_def<Impl>(name, signature, doc, Gil::Keep, false);
    def.ml_flags |= METH_STATIC;
    decl_->methods.push_back(def);
    return *this;
  }

  template <auto Get>
  ClassBuilder& property(const char* name, const char* doc) {
    method_def<Get>(name, "()", doc, Gil::Keep, true);
    decl_->getsets.push_back(PyGetSetDef{name, &getter_entry<Get>, nullptr, doc, nullptr});
    return *this;
  }

  template <auto Get, auto Set>
  ClassBuilder& property(const char* name, const char* doc) {
    method_def<Get>(name, "()", doc, Gil::Keep, true);
    method_def<Set>(name, "(" + std::string(name) + ")", "", Gil::Keep, true);
    decl_->getsets.push_back(
        PyGetSetDef{name, &getter_entry<Get>, &setter_entry<Set>, doc, nullptr});
    return *this;
  }

  template <auto Member, auto Record = nullptr>
  ClassBuilder& field(const char* name, const char* doc, bool writable = false) {
    FieldRow* row = detail::keep_field(make_field<Member, Record>(name, doc, writable));
    if (writable && row->assign == nullptr) kavel_utils::fatal("field {} cannot be written", name);
    decl_->fields.push_back(row);
    decl_->getsets.push_back(
        PyGetSetDef{name, &field_get, writable ? &field_set : nullptr, doc, row});
    return *this;
  }

  template <auto Impl>
  ClassBuilder& len() {
    method_def<Impl>("__len__", "()", "", Gil::Keep, true);
    decl_->slots.push_back({Py_sq_length, reinterpret_cast<void*>(&len_entry<Impl>)});
    decl_->slots.push_back({Py_mp_length, reinterpret_cast<void*>(&len_entry<Impl>)});
    return *this;
  }

  template <auto Impl>
  ClassBuilder& str() {
    method_def<Impl>("__str__", "()", "", Gil::Keep, true);
    decl_->slots.push_back({Py_tp_str, reinterpret_cast<void*>(&repr_entry<Impl>)});
    return *this;
  }

  // The subscript slot (obj[key]) served by the row of an existing method
  // taking one argument (bind that method first).
  template <auto Impl>
  ClassBuilder& subscript() {
    decl_->slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&subscript_entry<Impl>)});
    return *this;
  }

  // iter(obj) served by a row taking no argument that returns an iterator.
  template <auto Impl>
  ClassBuilder& iter() {
    method_def<Impl>("__iter__", "()", "", Gil::Keep, true);
    decl_->slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&repr_entry<Impl>)});
    return *this;
  }

  template <auto Impl>
  ClassBuilder& repr() {
    method_def<Impl>("__repr__", "()", "", Gil::Keep, true);
    decl_->slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&repr_entry<Impl>)});
    return *this;
  }

  // An enumeration: members are class attributes holding instances; repr
  // "Class.Member", int() the value, == and != against members of the same
  // class or integers, no ordering, no hash.
  ClassBuilder& enumeration(
      std::initializer_list<EnumMember> members) requires std::is_same_v<T, EnumValue> {
    decl_->enum_members.assign(members.begin(), members.end());
    decl_->slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&detail::enum_repr)});
    decl_->slots.push_back({Py_nb_int, reinterpret_cast<void*>(&detail::enum_int)});
    decl_->slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&detail::enum_richcompare)});
    return *this;
  }

  const ClassDecl& build() {
    ClassDecl& d = *decl_;
    const tables::ClassRow& row = *d.row;
    if (!row.base.empty() && d.base == nullptr) {
      kavel_utils::fatal("{} needs its base {}", row.name, row.base);
    }
    if (row.has_constructor && d.constructor == nullptr) {
      kavel_utils::fatal("{} declares a constructor that is not bound", row.name);
    }
    if constexpr (!std::is_void_v<T>) d.value_size = sizeof(T);
    if (d.base != nullptr && d.base->value_size != 0 && d.value_size != 0) {
      kavel_utils::fatal("{}: a class chain holds at most one value", row.name);
    }
    d.flag_offset = flag_offset_of<T>();
    std::size_t size = d.flag_offset + sizeof(BorrowFlag);
    if (d.base != nullptr) size = std::max(size, d.base->basicsize);
    if (row.has_dict) {
      d.dict_offset = size;
      size += sizeof(PyObject*);
      d.members.push_back(PyMemberDef{"__dictoffset__", T_PYSSIZET,
                                      static_cast<Py_ssize_t>(d.dict_offset), READONLY, nullptr});
      d.getsets.push_back(PyGetSetDef{"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict,
                                      nullptr, nullptr});
    }
    d.basicsize = size;
    if constexpr (!std::is_void_v<T>) {
      if constexpr (std::is_copy_constructible_v<T>) {
        d.copy_value = [](void* dst, const void* src) { new (dst) T(*static_cast<const T*>(src)); };
      }
    }
    bool references = false;
    if constexpr (!std::is_void_v<T>) references = TraversesReferences<T>;
    d.collected = row.garbage_collected || row.has_dict || references ||
                  (d.base != nullptr && d.base->collected);
    // A class without a value of its own releases its base's value.
    if (std::is_void_v<T> && d.base != nullptr) {
      d.dealloc = d.base->dealloc;
      d.traverse = d.base->traverse;
      d.clear = d.base->clear;
    } else {
      d.dealloc = &release_instance<T>;
      d.traverse = &traverse_instance<T>;
      d.clear = &clear_instance<T>;
    }
    d.methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    d.getsets.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    d.members.push_back(PyMemberDef{nullptr, 0, 0, 0, nullptr});
    return d;
  }

 private:
  ClassDecl* decl_;  // never freed: a class lives as long as the process
};

}  // namespace kavelune_python
