#pragma once
// Field attributes: a class shows stored fields of its value directly as
// Python attributes. One generic getter serves every field of a given stored
// kind; a row says where the field is, its kind and, for records, the class
// whose new instance receives a copy. A read takes a shared borrow of the
// instance, builds a fresh Python value (nothing is cached) and gives the
// borrow back: records come back as copies, references as the very objects.

#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kavelune-python/layer/classes.h"
#include "kavelune-python/layer/ref.h"

namespace kavelune_python {

enum class FieldKind {
  U8,
  U32,
  U64,
  I32,
  I64,
  F32,
  F64,
  Bool,
  Str,
  OptU64,
  OptF32,
  OptF64,
  OptBool,
  OptStr,
  F32Array,
  VecF32,
  VecU32,
  VecU64,
  VecI32,
  VecPoint3,
  VecPairU64,
  VecStr,
  Record,
  OptRecord,
  VecRecord,
  Object,
  VecObject,
};

struct FieldRow {
  const char* name = nullptr;
  const char* doc = nullptr;
  FieldKind kind{};
  std::size_t flag_offset = 0;
  void* (*address)(void* value) = nullptr;
  std::size_t count = 0;                             // F32Array length
  const ClassDecl& (*record)() = nullptr;            // Record kinds
  std::size_t (*size)(const void* field) = nullptr;  // OptRecord, VecRecord
  const void* (*element)(const void* field, std::size_t i) = nullptr;
  // Writable fields: converts `value` and stores it (exclusive borrow held).
  void (*assign)(void* field, PyObject* value, const char* name) = nullptr;
};

PyObject* field_get(PyObject* self, void* closure);
int field_set(PyObject* self, PyObject* value, void* closure);

namespace detail {

template <class M>
constexpr FieldKind plain_kind() {
  if constexpr (std::is_same_v<M, bool>)
    return FieldKind::Bool;
  else if constexpr (std::is_same_v<M, std::uint8_t>)
    return FieldKind::U8;
  else if constexpr (std::is_same_v<M, std::uint32_t>)
    return FieldKind::U32;
  else if constexpr (std::is_same_v<M, std::uint64_t>)
    return FieldKind::U64;
  else if constexpr (std::is_same_v<M, std::int32_t>)
    return FieldKind::I32;
  else if constexpr (std::is_same_v<M, std::int64_t>)
    return FieldKind::I64;
  else if constexpr (std::is_same_v<M, float>)
    return FieldKind::F32;
  else if constexpr (std::is_same_v<M, double>)
    return FieldKind::F64;
  else if constexpr (std::is_same_v<M, std::string>)
    return FieldKind::Str;
  else if constexpr (std::is_same_v<M, std::optional<std::uint64_t>>)
    return FieldKind::OptU64;
  else if constexpr (std::is_same_v<M, std::optional<float>>)
    return FieldKind::OptF32;
  else if constexpr (std::is_same_v<M, std::optional<double>>)
    return FieldKind::OptF64;
  else if constexpr (std::is_same_v<M, std::optional<bool>>)
    return FieldKind::OptBool;
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    return FieldKind::OptStr;
  else if constexpr (std::is_same_v<M, std::vector<float>>)
    return FieldKind::VecF32;
  else if constexpr (std::is_same_v<M, std::vector<std::uint32_t>>)
    return FieldKind::VecU32;
  else if constexpr (std::is_same_v<M, std::vector<std::uint64_t>>)
    return FieldKind::VecU64;
  else if constexpr (std::is_same_v<M, std::vector<std::int32_t>>)
    return FieldKind::VecI32;
  else if constexpr (std::is_same_v<M, std::vector<std::array<float, 3>>>)
    return FieldKind::VecPoint3;
  else if constexpr (std::is_same_v<M, std::vector<std::pair<std::uint64_t, std::uint64_t>>>)
    return FieldKind::VecPairU64;
  else if constexpr (std::is_same_v<M, std::vector<std::string>>)
    return FieldKind::VecStr;
  else if constexpr (std::is_same_v<M, PyRef>)
    return FieldKind::Object;
  else if constexpr (std::is_same_v<M, std::vector<PyRef>>)
    return FieldKind::VecObject;
  else
    static_assert(sizeof(M) == 0, "no field kind for this member type");
}

template <class M>
struct IsF32Array : std::false_type {};
template <std::size_t N>
struct IsF32Array<std::array<float, N>> : std::true_type {
  static constexpr std::size_t kCount = N;
};
template <class M>
struct IsOptional : std::false_type {};
template <class R>
struct IsOptional<std::optional<R>> : std::true_type {
  using Inner = R;
};
template <class M>
struct IsVector : std::false_type {};
template <class R>
struct IsVector<std::vector<R>> : std::true_type {
  using Inner = R;
};

template <class P>
struct MemberOf;
template <class T, class M>
struct MemberOf<M T::*> {
  using Class = T;
  using Type = M;
};

// Stores a converted Python value into a writable field.
void assign_value(bool& dst, PyObject* v, const char* name);
void assign_value(float& dst, PyObject* v, const char* name);
void assign_value(double& dst, PyObject* v, const char* name);
void assign_value(std::uint64_t& dst, PyObject* v, const char* name);
void assign_value(std::uint32_t& dst, PyObject* v, const char* name);
void assign_value(std::int32_t& dst, PyObject* v, const char* name);
void assign_value(std::int64_t& dst, PyObject* v, const char* name);
void assign_value(std::string& dst, PyObject* v, const char* name);
void assign_value(PyRef& dst, PyObject* v, const char* name);
template <class M>
void assign_value(M& dst, PyObject* v, const char* name, const ClassDecl& record);

}  // namespace detail

// The row of field `Member`; `Record` names the class of a record field.
// Whether a record class was given is told by the argument's type, not by
// comparing a function's address with null: the sanitizer build does not
// fold that comparison into a constant.
template <auto Member, auto Record = nullptr>
FieldRow make_field(const char* name, const char* doc, bool writable) {
  using T = typename detail::MemberOf<decltype(Member)>::Class;
  using M = typename detail::MemberOf<decltype(Member)>::Type;
  constexpr bool kRecord = !std::is_null_pointer_v<decltype(Record)>;
  FieldRow row;
  row.name = name;
  row.doc = doc;
  row.flag_offset = flag_offset_of<T>();
  row.address = [](void* value) -> void* { return &(static_cast<T*>(value)->*Member); };
  if constexpr (kRecord) {
    row.record = Record;
    if constexpr (detail::IsOptional<M>::value) {
      row.kind = FieldKind::OptRecord;
      row.size = [](const void* f) -> std::size_t {
        return static_cast<const M*>(f)->has_value() ? 1 : 0;
      };
      row.element = [](const void* f, std::size_t) -> const void* {
        return &**static_cast<const M*>(f);
      };
    } else if constexpr (detail::IsVector<M>::value) {
      row.kind = FieldKind::VecRecord;
      row.size = [](const void* f) { return static_cast<const M*>(f)->size(); };
      row.element = [](const void* f, std::size_t i) -> const void* {
        return &(*static_cast<const M*>(f))[i];
      };
    } else {
      row.kind = FieldKind::Record;
    }
  } else if constexpr (detail::IsF32Array<M>::value) {
    row.kind = FieldKind::F32Array;
    row.count = detail::IsF32Array<M>::kCount;
  } else {
    row.kind = detail::plain_kind<M>();
  }
  if (writable) {
    if constexpr (!kRecord && requires(M & m) { detail::assign_value(m, nullptr, ""); }) {
      row.assign = [](void* f, PyObject* v, const char* n) {
        detail::assign_value(*static_cast<M*>(f), v, n);
      };
    } else if constexpr (kRecord && !detail::IsVector<M>::value && !detail::IsOptional<M>::value) {
      row.assign = [](void* f, PyObject* v, const char* n) {
        detail::assign_value(*static_cast<M*>(f), v, n, Record());
      };
    }
  }
  return row;
}

template <class M>
void detail::assign_value(M& dst, PyObject* v, const char* name, const ClassDecl& record) {
  if (PyObject_TypeCheck(v, class_type_object(record)) == 0) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to '%s'", name,
                 Py_TYPE(v)->tp_name, std::string(record.row->name).c_str());
    throw PyErrorSet{};
  }
  BorrowGuard source = BorrowGuard::shared(v, flag_of<M>(v));
  dst = *value_ptr<M>(v);
}

}  // namespace kavelune_python
