#pragma once
// The writer's engine over the record and variant tables. Included only by
// the units that instantiate a family (writer_<family>.cpp).

#include <cstring>
#include <tuple>
#include <type_traits>

#include "brevant-scene-descriptor/testing/writer.h"

namespace brevant_scene_descriptor::testing {
namespace write_detail {

using reflect::Payload;
using reflect::Rule;

template <class R>
const R& default_record() {
  static const R d{};
  return d;
}

// Whether two values are written alike (bit for bit: -0.0 is not 0.0).
template <class T>
bool same_encoding(const T& a, const T& b) {
  std::vector<std::uint8_t> ea, eb;
  MsgpackSink sa(ea, {}), sb(eb, {});
  write_value(sa, a);
  write_value(sb, b);
  return ea == eb;
}

// Whether the reader restores this field when it is left out of a map
// (`in_array`: left out of the end of an array).
template <class R, class F>
bool can_omit(const R& r, const F& f, bool in_array) {
  using Info = reflect::Record<R>;
  const auto& v = r.*(f.member);
  if (Info::record_default || f.rule == Rule::Default) {
    return v == default_record<R>().*(f.member) &&
           same_encoding(v, default_record<R>().*(f.member));
  }
  if constexpr (reflect::is_optional<std::remove_cvref_t<decltype(v)>>::value) {
    return !in_array && f.rule == Rule::Optional && !v.has_value();
  }
  return false;
}

template <class R>
void write_record(Sink& sink, const R& r) {
  using Info = reflect::Record<R>;
  const WriteOptions& o = sink.options();
  constexpr std::size_t n = reflect::serialised_count<R>();
  if (o.records == RecordForm::Arrays) {
    std::size_t keep = n;
    if (o.omit_defaults) {
      // Trailing fields only: the reader settles a short array from its end.
      std::size_t i = 0;
      keep = 0;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (f.rule == Rule::Printed) return;
                  ++i;
                  if (!can_omit(r, f, true)) keep = i;
                }(),
                ...);
          },
          Info::fields());
    }
    sink.begin_array(keep);
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (f.rule == Rule::Printed || i >= keep) return;
                ++i;
                write_value(sink, r.*(f.member));
              }(),
              ...);
        },
        Info::fields());
    sink.end_array();
    return;
  }
  if (o.records == RecordForm::ByPosition && sink.is_json()) {
    throw WriteError("JSON keys are names, not positions");
  }
  std::size_t count = 0;
  std::apply(
      [&](const auto&... f) {
        ((count += f.rule != Rule::Printed && !(o.omit_defaults && can_omit(r, f, false))), ...);
      },
      Info::fields());
  sink.begin_map(count);
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (f.rule == Rule::Printed) return;
              const std::size_t index = i++;
              if (o.omit_defaults && can_omit(r, f, false)) return;
              if (o.records == RecordForm::ByPosition)
                sink.key_index(index);
              else
                sink.key(f.name);
              write_value(sink, r.*(f.member));
            }(),
            ...);
      },
      Info::fields());
  sink.end_map();
}

inline void write_variant_id(Sink& sink, std::size_t index, std::string_view name, bool as_key) {
  if (!sink.is_json() && sink.options().variant_index) {
    sink.uint(index);
  } else if (as_key) {
    sink.key(name);
  } else {
    sink.string(name);
  }
}

template <class E, std::size_t I>
void write_alternative(Sink& sink, const E& e) {
  constexpr reflect::VariantDef def = reflect::Enum<E>::variants[I];
  const auto& alt = std::get<I>(e.value);
  if constexpr (def.payload == Payload::Unit) {
    write_variant_id(sink, I, def.name, false);
  } else {
    sink.begin_map(1);
    write_variant_id(sink, I, def.name, true);
    if constexpr (def.payload == Payload::Newtype) {
      write_value(sink, alt.value);
    } else if constexpr (def.payload == Payload::Tuple) {
      sink.begin_array(alt.value.size());
      for (const auto& x : alt.value) write_value(sink, x);
      sink.end_array();
    } else {
      write_record(sink, alt);
    }
    sink.end_map();
  }
}

template <class E, std::size_t... I>
void write_variant(Sink& sink, const E& e, std::index_sequence<I...>) {
  ((e.value.index() == I ? write_alternative<E, I>(sink, e) : void()), ...);
}

template <class Seq>
void write_seq(Sink& sink, const Seq& seq) {
  sink.begin_array(seq.size());
  for (const auto& x : seq) write_value(sink, x);
  sink.end_array();
}

template <class E>
void write_vec_array(Sink& sink, const VecArray<E>& v) {
  if (sink.is_json() || !sink.options().packed_vectors) {
    write_seq(sink, v);
    return;
  }
  std::vector<std::uint8_t> bytes(v.size() * sizeof(E));
  std::uint8_t* p = bytes.data();
  for (const E& e : v) {
    for (const auto& comp : e.c) {
      std::uint32_t u;
      std::memcpy(&u, &comp, 4);
      for (int k = 0; k < 4; ++k) *p++ = static_cast<std::uint8_t>(u >> (8 * k));
    }
  }
  sink.bytes(bytes);
}

}  // namespace write_detail

template <class T>
void write_value(Sink& sink, const T& v) {
  using namespace write_detail;
  using namespace reflect;
  if constexpr (std::is_same_v<T, bool>) {
    sink.boolean(v);
  } else if constexpr (std::is_same_v<T, float>) {
    sink.f32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    sink.f64(v);
  } else if constexpr (std::is_unsigned_v<T> && Number<T>) {
    sink.uint(v);
  } else if constexpr (std::is_signed_v<T> && Number<T>) {
    sink.sint(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    sink.string(v);
  } else if constexpr (std::is_same_v<T, Path>) {
    sink.string(v.native());
  } else if constexpr (is_optional<T>::value) {
    if (v)
      write_value(sink, *v);
    else
      sink.null();
  } else if constexpr (is_vec_array<T>::value) {
    write_vec_array(sink, v);
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    write_seq(sink, v);
  } else if constexpr (is_string_set<T>::value) {
    write_seq(sink, v);
  } else if constexpr (is_string_map<T>::value) {
    sink.begin_map(v.size());
    for (const auto& [k, x] : v) {
      sink.key(k);
      write_value(sink, x);
    }
    sink.end_map();
  } else if constexpr (is_math_vector<T>::value || std::is_same_v<T, Quatf>) {
    write_seq(sink, v.c);
  } else if constexpr (std::is_same_v<T, Color>) {
    write_seq(sink, v.rgba);
  } else if constexpr (IsRecord<T>) {
    write_record(sink, v);
  } else if constexpr (IsUnitEnum<T>) {
    const std::size_t i = static_cast<std::size_t>(v);
    write_variant_id(sink, i, Enum<T>::variants[i].name, false);
  } else if constexpr (IsVariantEnum<T>) {
    write_variant(sink, v, std::make_index_sequence<Enum<T>::variants.size()>{});
  } else {
    static_assert(sizeof(T) == 0, "type has no writing rule");
  }
}

}  // namespace brevant_scene_descriptor::testing
