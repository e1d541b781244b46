#pragma once
// The debug text form of records and enumerations, from their tables:
// `Range { lower: 0.0, upper: 1.0 }`, `Velocity(10.0)`, `Some("x")`, vectors
// nested as [[x, y, z]], quaternions flat.

#include <string>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/reflect/traits.h"
#include "kavel-utils/text.h"

namespace brevant_scene_descriptor::reflect {

template <class T>
void debug_value(std::string& out, const T& v);

// Lets DebugStruct print any field through this engine.
template <class T>
struct DebugRef {
  const T& v;
  friend void kavel_debug(std::string& out, const DebugRef& r) { debug_value(out, r.v); }
};
template <class T>
DebugRef<T> dbg(const T& v) {
  return {v};
}

namespace detail {

template <class R>
void debug_fields(std::string& out, const R& r, std::string_view name) {
  kavel_utils::DebugStruct ds(out, name);
  std::apply([&](const auto&... f) { (ds.field(f.name, dbg(r.*(f.member))), ...); },
             Record<R>::fields());
  ds.finish();
}

template <class E, std::size_t I>
void debug_alternative(std::string& out, const E& e) {
  constexpr VariantDef def = Enum<E>::variants[I];
  const auto& alt = std::get<I>(e.value);
  if constexpr (def.payload == Payload::Unit) {
    out += def.name;
  } else if constexpr (def.payload == Payload::Newtype) {
    kavel_utils::DebugTuple(out, def.name).field(dbg(alt.value)).finish();
  } else if constexpr (def.payload == Payload::Tuple) {
    kavel_utils::DebugTuple t(out, def.name);
    for (const auto& x : alt.value) t.field(dbg(x));
    t.finish();
  } else {
    debug_fields(out, alt, def.name);
  }
}

template <class E, std::size_t... I>
void debug_variant(std::string& out, const E& e, std::index_sequence<I...>) {
  ((e.value.index() == I ? debug_alternative<E, I>(out, e) : void()), ...);
}

template <class Seq>
void debug_seq(std::string& out, const Seq& seq) {
  out += '[';
  bool first = true;
  for (const auto& e : seq) {
    if (!first) out += ", ";
    first = false;
    debug_value(out, e);
  }
  out += ']';
}

}  // namespace detail

template <class T>
void debug_value(std::string& out, const T& v) {
  using namespace detail;
  if constexpr (std::is_same_v<T, Path>) {
    kavel_utils::append_debug_str(out, v.native());
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      debug_value(out, *v);
      out += ')';
    }
  } else if constexpr (is_vector<T>::value || is_vec_array<T>::value || is_std_array<T>::value) {
    debug_seq(out, v);
  } else if constexpr (is_string_set<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      kavel_utils::append_debug_str(out, e);
    }
    out += '}';
  } else if constexpr (is_string_map<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ", ";
      first = false;
      kavel_utils::append_debug_str(out, k);
      out += ": ";
      debug_value(out, e);
    }
    out += '}';
  } else if constexpr (is_math_vector<T>::value) {
    out += '[';
    debug_seq(out, v.c);
    out += ']';
  } else if constexpr (std::is_same_v<T, Quatf>) {
    debug_seq(out, v.c);
  } else if constexpr (std::is_same_v<T, Color>) {
    out += "Color(";
    debug_seq(out, v.rgba);
    out += ')';
  } else if constexpr (IsNewtypeRecord<T>) {
    kavel_utils::DebugTuple(out, Record<T>::name)
        .field(dbg(v.*(std::get<0>(Record<T>::fields()).member)))
        .finish();
  } else if constexpr (IsRecord<T>) {
    debug_fields(out, v, Record<T>::name);
  } else if constexpr (IsUnitEnum<T>) {
    const auto& def = Enum<T>::variants[static_cast<std::size_t>(v)];
    out += def.debug_name.empty() ? def.name : def.debug_name;
  } else if constexpr (IsVariantEnum<T>) {
    debug_variant(out, v, std::make_index_sequence<Enum<T>::variants.size()>{});
  } else {
    kavel_utils::append_debug(out, v);
  }
}

}  // namespace brevant_scene_descriptor::reflect
