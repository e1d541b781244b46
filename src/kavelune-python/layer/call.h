#pragma once
// The one call trampoline behind every function, method, constructor,
// property and slot: parse (CPython's PyArg_ParseTupleAndKeywords with an
// all-"O" format built from the row's text signature), convert each argument
// into its holder (convert.h), borrow, release the GIL when the row says so,
// run, take the GIL back, build the result, and give every borrow back on
// every path. A fatal error becomes PanicException (errors.h).
//
// A binding is a plain C++ function whose parameters are holders:
//   std::string real_dtype();
//   void init_thread_pool(const OrNone<U64>& n, const OrNone<Seq<U64>>& ids);
//   std::size_t size(const Self<DisjointIndices>& self);
// Each row is keyed by that function (one row per function).

#include <Python.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/classes.h"
#include "kavelune-python/layer/convert.h"
#include "kavelune-python/layer/errors.h"
#include "kavelune-python/layer/signature.h"
#include "kavelune-python/layer/to_python.h"

namespace kavelune_python {

enum class Gil { Keep, Release };

struct RowInfo {
  std::string name;
  std::string doc;
  ParsedSignature sig;
  Gil gil = Gil::Keep;
  PyMethodDef def{};
  bool bound = false;
};

template <auto Impl>
struct RowOf {
  static inline RowInfo info;
};

namespace detail {

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Holders = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t kArity = sizeof...(A);
};

template <class H>
concept IsSelf = requires {
  H::kIsSelf;
};

template <class Holders>
struct AnyPythonObject;
template <class... H>
struct AnyPythonObject<std::tuple<H...>> {
  static constexpr bool value = (kHoldsPythonObject<H> || ...);
};

template <class Holders>
constexpr std::size_t self_count() {
  if constexpr (std::tuple_size_v<Holders> == 0) {
    return 0;
  } else {
    return IsSelf<std::tuple_element_t<0, Holders>> ? 1 : 0;
  }
}

template <class H, std::size_t I, std::size_t Off>
H make_holder(PyObject* self, PyObject* const* objs, const ParsedSignature& sig) {
  if constexpr (I < Off) {
    return H::from_self(self);
  } else {
    return H::from(ArgSlot{objs[I - Off], sig.names[I - Off].c_str()});
  }
}

template <class Holders, std::size_t... I>
Holders make_holders([[maybe_unused]] PyObject* self, [[maybe_unused]] PyObject* const* objs,
                     [[maybe_unused]] const ParsedSignature& sig, std::index_sequence<I...>) {
  [[maybe_unused]] constexpr std::size_t off = self_count<Holders>();
  // Braced initialisation converts the arguments left to right.
  return Holders{make_holder<std::tuple_element_t<I, Holders>, I, off>(self, objs, sig)...};
}

template <class F>
void run(Gil gil, F&& f) {
  if (gil == Gil::Keep) {
    f();
    return;
  }
  std::exception_ptr error;
  PyThreadState* state = PyEval_SaveThread();
  try {
    f();
  } catch (...) {
    error = std::current_exception();
  }
  PyEval_RestoreThread(state);
  if (error) std::rethrow_exception(error);
}

// CPython stores every calling convention as PyCFunction; the flags say which.
template <class F>
PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

bool parse_arguments(PyObject* args, PyObject* kwargs, const ParsedSignature& sig, PyObject** objs);

void bind_row(RowInfo& info, std::string_view name, std::string_view signature,
              std::string_view doc, Gil gil, bool method, PyCFunction entry, int flags);

}  // namespace detail

// Runs Impl on `self` and the parsed arguments; `finish` turns the C++
// result into the returned Python object (GIL held). nullptr with an error.
template <auto Impl, class Finish>
PyObject* invoke(PyObject* self, PyObject* const* objs, const RowInfo& info, Finish&& finish) {
  using Traits = detail::FnTraits<decltype(Impl)>;
  using R = typename Traits::Ret;
  try {
    auto holders = detail::make_holders<typename Traits::Holders>(
        self, objs, info.sig, std::make_index_sequence<Traits::kArity>{});
    if constexpr (std::is_void_v<R>) {
      detail::run(info.gil, [&] { std::apply(Impl, holders); });
      return finish();
    } else {
      std::optional<R> result;
      detail::run(info.gil, [&] { result.emplace(std::apply(Impl, holders)); });
      return finish(std::move(*result));
    }
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

struct ToPython {
  PyObject* operator()() const { Py_RETURN_NONE; }
  template <class R>
  PyObject* operator()(R&& r) const {
    return to_python(std::forward<R>(r));
  }
};

template <auto Impl>
PyObject* varargs_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  const RowInfo& info = RowOf<Impl>::info;
  PyObject* objs[kMaxParams] = {};
  if (!detail::parse_arguments(args, kwargs, info.sig, objs)) return nullptr;
  return invoke<Impl>(self, objs, info, ToPython{});
}

template <auto Impl>
PyObject* noargs_entry(PyObject* self, PyObject*) {
  return invoke<Impl>(self, nullptr, RowOf<Impl>::info, ToPython{});
}

// The method definition of a function or method row (kept for the process).
template <auto Impl>
PyMethodDef* method_def(std::string_view name, std::string_view signature, std::string_view doc,
                        Gil gil = Gil::Keep, bool method = false) {
  RowInfo& info = RowOf<Impl>::info;
  constexpr std::size_t params =
      detail::FnTraits<decltype(Impl)>::kArity -
      detail::self_count<typename detail::FnTraits<decltype(Impl)>::Holders>();
  if constexpr (params == 0) {
    detail::bind_row(info, name, signature, doc, gil, method,
                     detail::as_cfunction(&noargs_entry<Impl>), METH_NOARGS);
  } else {
    detail::bind_row(info, name, signature, doc, gil, method,
                     detail::as_cfunction(&varargs_entry<Impl>), METH_VARARGS | METH_KEYWORDS);
  }
  if (info.sig.names.size() != params) {
    kavel_utils::fatal("{}: the text signature has {} parameters, the binding takes {}", name,
                       info.sig.names.size(), params);
  }
  if (gil == Gil::Release &&
      detail::AnyPythonObject<typename detail::FnTraits<decltype(Impl)>::Holders>::value) {
    kavel_utils::fatal("{} releases the GIL but takes a Python object", name);
  }
  return &info.def;
}

// Binds the row of a constructor (argument parsing only; tp_new is the entry).
template <auto Impl>
void bind_constructor(std::string_view class_name, std::string_view signature) {
  RowInfo& info = RowOf<Impl>::info;
  detail::bind_row(info, class_name, signature, "", Gil::Keep, false, nullptr, 0);
  constexpr std::size_t params = detail::FnTraits<decltype(Impl)>::kArity;
  if (info.sig.names.size() != params) {
    kavel_utils::fatal("{}: the text signature has {} parameters, the constructor takes {}",
                       class_name, info.sig.names.size(), params);
  }
}

// A built-in function object whose __module__ is `module`; nullptr with an
// error.
PyObject* new_function(PyMethodDef* def, const char* module);

// Constructor (tp_new): Impl returns the class's value.
template <auto Impl>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const RowInfo& info = RowOf<Impl>::info;
  PyObject* objs[kMaxParams] = {};
  if (!detail::parse_arguments(args, kwargs, info.sig, objs)) return nullptr;
  return invoke<Impl>(nullptr, objs, info, [type](auto&& value) {
    return new_class_instance_of_type(type, std::move(value));
  });
}

template <auto Impl>
PyObject* getter_entry(PyObject* self, void*) {
  return invoke<Impl>(self, nullptr, RowOf<Impl>::info, ToPython{});
}

template <auto Impl>
int setter_entry(PyObject* self, PyObject* value, void*) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "can't delete attribute");
    return -1;
  }
  PyObject* objs[1] = {value};
  PyObject* r = invoke<Impl>(self, objs, RowOf<Impl>::info, ToPython{});
  if (r == nullptr) return -1;
  Py_DECREF(r);
  return 0;
}

template <auto Impl>
Py_ssize_t len_entry(PyObject* self) {
  PyObject* r = invoke<Impl>(self, nullptr, RowOf<Impl>::info, [](auto&& n) {
    return PyLong_FromSsize_t(static_cast<Py_ssize_t>(n));
  });
  if (r == nullptr) return -1;
  const Py_ssize_t n = PyLong_AsSsize_t(r);
  Py_DECREF(r);
  return n;
}

template <auto Impl>
PyObject* subscript_entry(PyObject* self, PyObject* key) {
  PyObject* objs[1] = {key};
  return invoke<Impl>(self, objs, RowOf<Impl>::info, ToPython{});
}

template <auto Impl>
PyObject* repr_entry(PyObject* self) {
  return invoke<Impl>(self, nullptr, RowOf<Impl>::info, ToPython{});
}

}  // namespace kavelune_python
