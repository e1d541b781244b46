#pragma once
// Argument holders: one type per parameter kind. A binding names them as its
// parameter types; the call trampoline builds each from the parsed Python
// object (nullptr when the argument was omitted) in parameter order. A value
// that cannot be converted raises TypeError "argument 'x': reason"; other
// conversion errors (OverflowError) pass unchanged. Holders own plain C++
// values, so a row that releases the GIL runs on them safely; Ref and Mut
// keep their borrow (and a reference) until the GIL is back.

#include <Python.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kavelune-python/layer/borrow.h"
#include "kavelune-python/layer/classes.h"

namespace kavelune_python {

struct ArgSlot {
  PyObject* obj;     // nullptr: omitted
  const char* name;  // parameter name for messages
};

// TypeError "argument 'name': reason".
[[noreturn]] void raise_argument_error(const char* name, std::string_view reason);
// After a failed CPython conversion: a TypeError gains the argument prefix,
// any other error passes unchanged.
[[noreturn]] void rethrow_conversion_error(const char* name);
// "'int' object cannot be converted to 'X'".
[[noreturn]] void raise_cannot_convert(const char* name, PyObject* obj, std::string_view target);

struct Obj {
  PyObject* obj = nullptr;  // borrowed for the call
  static Obj from(ArgSlot s) { return Obj{s.obj}; }
};

struct Str {
  std::string value;
  static Str from(ArgSlot s);
};

// A path: a str, or an object whose __fspath__ returns a str.
struct PathStr {
  std::string value;
  static PathStr from(ArgSlot s);
};

struct Bool {
  bool value = false;
  static Bool from(ArgSlot s);  // bool or numpy.bool_ only
};

struct F64 {
  double value = 0;
  static F64 from(ArgSlot s);
};
struct F32 {
  float value = 0;
  static F32 from(ArgSlot s) { return F32{static_cast<float>(F64::from(s).value)}; }
};

long long to_signed(ArgSlot s, long long lo, long long hi);
unsigned long long to_unsigned(ArgSlot s, unsigned long long hi);

template <class T>
struct Int {
  static_assert(std::is_integral_v<T>);
  T value{};
  static Int from(ArgSlot s) {
    if constexpr (std::is_signed_v<T>) {
      return Int{static_cast<T>(
          to_signed(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))};
    } else {
      return Int{static_cast<T>(to_unsigned(s, std::numeric_limits<T>::max()))};
    }
  }
};
using I32 = Int<std::int32_t>;
using I64 = Int<std::int64_t>;
using U32 = Int<std::uint32_t>;
using U64 = Int<std::uint64_t>;

// A sequence (not a str) of values of one kind.
template <class C>
struct Seq {
  std::vector<C> value;
  static Seq from(ArgSlot s);
};
void check_sequence_argument(ArgSlot s);  // str and non-sequences refused

// A parameter with a default: empty when omitted.
template <class C>
struct Opt {
  std::optional<C> value;
  static Opt from(ArgSlot s) {
    if (s.obj == nullptr) return Opt{};
    return Opt{C::from(s)};
  }
  template <class D>
  auto get_or(D fallback) const {
    return value ? value->value : static_cast<decltype(value->value)>(fallback);
  }
};

// A parameter that accepts None (omitted means None).
template <class C>
struct OrNone {
  std::optional<C> value;
  static OrNone from(ArgSlot s) {
    if (s.obj == nullptr || s.obj == Py_None) return OrNone{};
    return OrNone{C::from(s)};
  }
};

// An instance of a class of the module (subclasses included), borrowed
// shared (Ref) or exclusively (Mut) for the call.
template <class T, const ClassDecl& (*Decl)(), bool Exclusive>
struct Borrowed {
  PyObject* obj = nullptr;
  T* ptr = nullptr;
  BorrowGuard guard;
  static Borrowed from(ArgSlot s) {
    if (PyObject_TypeCheck(s.obj, class_type_object(Decl())) == 0) {
      raise_cannot_convert(s.name, s.obj, Decl().row->name);
    }
    return from_object(s.obj);
  }
  static Borrowed from_object(PyObject* o) {
    Borrowed b;
    b.obj = o;
    b.ptr = value_ptr<T>(o);
    b.guard = Exclusive ? BorrowGuard::exclusive(o, flag_of<T>(o))
                        : BorrowGuard::shared(o, flag_of<T>(o));
    return b;
  }
  T& operator*() const { return *ptr; }
  T* operator->() const { return ptr; }
};
template <class T, const ClassDecl& (*Decl)()>
using Ref = Borrowed<T, Decl, false>;
template <class T, const ClassDecl& (*Decl)()>
using Mut = Borrowed<T, Decl, true>;

// The instance a method is called on (CPython checked its type).
template <class T, bool Exclusive>
struct SelfBorrow {
  static constexpr bool kIsSelf = true;
  PyObject* obj = nullptr;
  T* ptr = nullptr;
  BorrowGuard guard;
  static SelfBorrow from_self(PyObject* self) {
    SelfBorrow b;
    b.obj = self;
    b.ptr = value_ptr<T>(self);
    b.guard = Exclusive ? BorrowGuard::exclusive(self, flag_of<T>(self))
                        : BorrowGuard::shared(self, flag_of<T>(self));
    return b;
  }
  T& operator*() const { return *ptr; }
  T* operator->() const { return ptr; }
};
template <class T>
using Self = SelfBorrow<T, false>;
template <class T>
using SelfMut = SelfBorrow<T, true>;

// The instance itself, not borrowed (methods that only read Python state).
struct SelfObj {
  static constexpr bool kIsSelf = true;
  PyObject* obj = nullptr;
  static SelfObj from_self(PyObject* self) { return SelfObj{self}; }
};

template <class C>
Seq<C> Seq<C>::from(ArgSlot s) {
  check_sequence_argument(s);
  PyObject* fast = PySequence_Fast(s.obj, "");
  if (fast == nullptr) rethrow_conversion_error(s.name);
  Seq out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  out.value.reserve(static_cast<std::size_t>(n));
  try {
    for (Py_ssize_t i = 0; i < n; ++i) {
      out.value.push_back(C::from(ArgSlot{PySequence_Fast_GET_ITEM(fast, i), s.name}));
    }
  } catch (...) {
    Py_DECREF(fast);
    throw;
  }
  Py_DECREF(fast);
  return out;
}

// Holders that give the binding a Python object: a row that releases the GIL
// must not take them.
template <class H>
inline constexpr bool kHoldsPythonObject = false;
template <>
inline constexpr bool kHoldsPythonObject<Obj> = true;
template <>
inline constexpr bool kHoldsPythonObject<SelfObj> = true;
template <class C>
inline constexpr bool kHoldsPythonObject<Seq<C>> = kHoldsPythonObject<C>;
template <class C>
inline constexpr bool kHoldsPythonObject<Opt<C>> = kHoldsPythonObject<C>;
template <class C>
inline constexpr bool kHoldsPythonObject<OrNone<C>> = kHoldsPythonObject<C>;

}  // namespace kavelune_python
