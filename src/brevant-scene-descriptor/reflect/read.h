#pragma once
// The reading engine: one set of rules for every record and enumeration,
// driven by their tables, over any Source.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "brevant-scene-descriptor/packed.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/reflect/source.h"
#include "brevant-scene-descriptor/reflect/traits.h"
#include "kavel-utils/utf8.h"

namespace brevant_scene_descriptor::reflect {

template <class T>
void read_value(Source& s, T& out);

namespace detail {

inline std::string with_elements(std::string_view expected, std::size_t n) {
  std::string out(expected);
  out += " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  return out;
}

template <class Tuple, class F, std::size_t... I>
void for_each_indexed(const Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<std::size_t, I>{}, std::get<I>(t)), ...);
}
template <class Tuple, class F>
void for_each_indexed(const Tuple& t, F&& f) {
  for_each_indexed(t, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// "unknown variant `x`, expected `A`" / "`A` or `B`" / "one of `A`, `B`, `C`".
template <std::size_t N>
std::string unknown_variant(std::string_view name, const std::array<VariantDef, N>& vs) {
  std::string out = "unknown variant `";
  out += name;
  if constexpr (N == 0) {
    out += "`, there are no variants";
    return out;
  }
  out += "`, expected ";
  if (N > 2) out += "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += N == 2 ? " or " : ", ";
    out += '`';
    out += vs[i].name;
    out += '`';
  }
  return out;
}

template <class S, std::size_t N>
void read_matrix(Source& s, std::array<S, N>& c) {
  if constexpr (std::is_same_v<S, float>) {
    std::array<float, N> tmp;
    if (s.try_read_f32s(tmp.data(), N)) {
      c = tmp;
      return;
    }
  }
  constexpr std::string_view kExpected = "a matrix array";
  s.begin(Accept::Seq, kExpected);
  for (std::size_t i = 0; i < N; ++i) {
    if (!s.next_element()) s.fail(invalid_length_text(i, kExpected));
    read_value(s, c[i]);
  }
  if (s.next_element()) {
    S extra{};
    read_value(s, extra);
    s.fail(invalid_length_text(N, kExpected));
  }
}

template <class T, std::size_t N>
void read_fixed(Source& s, std::array<T, N>& a) {
  if constexpr (std::is_same_v<T, float>) {
    std::array<float, N> tmp;
    if (s.try_read_f32s(tmp.data(), N)) {
      a = tmp;
      return;
    }
  }
  const std::string expected = "an array of length " + std::to_string(N);
  s.begin(Accept::Seq, expected);
  for (std::size_t i = 0; i < N; ++i) {
    if (!s.next_element()) s.fail(invalid_length_text(i, expected));
    read_value(s, a[i]);
  }
  s.end_seq(N);
}

// Lists reserve from an announced count, but never more than this many bytes
// of elements: a hostile header cannot force a large allocation, and nested
// lists cannot multiply it much. Longer lists grow as elements arrive.
inline constexpr std::size_t kListReserveBytes = 64 * 1024;

template <class V>
void reserve_announced(Source& s, V& out) {
  const std::size_t n = s.size_hint();
  if (n > 0) out.reserve(std::min(n, kListReserveBytes / sizeof(typename V::value_type)));
}

// A list of vectors, or (binary form) one packed buffer of little-endian
// 32-bit components: a byte string, or a string whose bytes are not UTF-8.
template <class E>
void read_vec_array(Source& s, VecArray<E>& out, bool optional) {
  constexpr auto name = packed_vec_name<E>();
  const std::string expected = optional
                                   ? "null, array of " + std::string(name) + ", or binary bytes"
                                   : "array of " + std::string(name) + " or binary bytes";
  const Kind k = s.peek();
  if (k == Kind::Seq) {
    s.begin(Accept::Seq, "a sequence");
    reserve_announced(s, out);
    while (s.next_element()) read_value(s, out.emplace_back());
    return;
  }
  if (k == Kind::Bytes || k == Kind::Str) {
    std::string utf8_detail;
    const std::string_view bytes = s.read_packed(expected, utf8_detail);
    auto decoded = deserialize_vec_bytes<E>(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!decoded) {
      if (!utf8_detail.empty()) s.fail("string found to be invalid utf8: " + utf8_detail);
      s.fail(std::move(decoded.error()));
    }
    out = std::move(*decoded);
    return;
  }
  s.invalid_type(expected);
}

template <class R>
int match_field(const Ident& key) {
  constexpr std::size_t n = serialised_count<R>();
  if (key.is_index) return key.index < n ? static_cast<int>(key.index) : -1;
  int found = -1;
  for_each_indexed(Record<R>::fields(), [&](auto I, const auto& f) {
    if (found < 0 && f.rule != Rule::Printed && f.name == key.name) found = static_cast<int>(I());
  });
  return found;
}

template <class R>
void read_record(Source& s, R& out) {
  using Info = Record<R>;
  constexpr std::size_t n = serialised_count<R>();
  static_assert(n <= 64);
  static_assert(printed_fields_last<R>(),
                "a record's Printed fields must come after all its read fields");
  const Shape shape = s.begin(Accept::SeqOrMap, Info::expected);
  if (shape == Shape::Seq) {
    bool more = true;
    for_each_indexed(Info::fields(), [&](auto I, const auto& f) {
      if (f.rule == Rule::Printed) return;
      if (more) more = s.next_element();
      if (more) {
        read_value(s, out.*(f.member));
      } else if (!Info::record_default && f.rule != Rule::Default) {
        s.fail(invalid_length_text(I(), with_elements(Info::expected, n)));
      }
    });
    if (more) s.end_seq(n);
    return;
  }
  std::uint64_t seen = 0;
  Ident key;
  while (s.next_key(key, false)) {
    const int idx = match_field<R>(key);
    if (idx < 0) {
      s.begin_value();
      s.skip_value();
      continue;
    }
    for_each_indexed(Info::fields(), [&](auto I, const auto& f) {
      if (static_cast<int>(I()) != idx) return;
      if (seen >> I() & 1) s.fail_at_next("duplicate field `" + std::string(f.name) + "`");
      s.begin_value();
      read_value(s, out.*(f.member));
      seen |= std::uint64_t{1} << I();
    });
  }
  for_each_indexed(Info::fields(), [&](auto I, const auto& f) {
    if (seen >> I() & 1) return;
    if (!Info::record_default && f.rule == Rule::Required) {
      s.fail("missing field `" + std::string(f.name) + "`");
    }
  });
}

template <class E>
std::size_t match_variant(Source& s, const Ident& id) {
  constexpr auto& vs = Enum<E>::variants;
  constexpr std::size_t n = vs.size();
  if (id.is_index) {
    if (id.index >= n) {
      s.fail(invalid_value_text("integer `" + std::to_string(id.index) + "`",
                                "variant index 0 <= i < " + std::to_string(n)));
    }
    return static_cast<std::size_t>(id.index);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (vs[i].name == id.name) return i;
  }
  // A name given as bytes that are not UTF-8 shows with U+FFFD in their place.
  s.fail(unknown_variant(kavel_utils::utf8_lossy(id.name), vs));
  return n;  // not reached: fail() throws
}

inline std::string_view payload_word(Payload p) {
  switch (p) {
    case Payload::Newtype:
      return "newtype variant";
    case Payload::Tuple:
      return "tuple variant";
    case Payload::Struct:
      return "struct variant";
    default:
      return "unit";
  }
}

template <class E>
std::string enum_expected() {
  return "enum " + std::string(Enum<E>::name);
}

template <class E>
void read_unit_enum(Source& s, E& out) {
  const EnumHead head = s.begin_enum(enum_expected<E>());
  const std::size_t i = match_variant<E>(s, head.id);
  out = static_cast<E>(i);
  if (head.map_form) {
    s.begin_value();
    s.read_unit();
    s.end_enum();
  }
}

template <class T, std::size_t N>
void read_tuple_payload(Source& s, std::array<T, N>& a, std::string_view expected) {
  s.begin(Accept::Seq, expected);
  for (std::size_t i = 0; i < N; ++i) {
    if (!s.next_element()) s.fail(invalid_length_text(i, with_elements(expected, N)));
    read_value(s, a[i]);
  }
  s.end_tuple(N, with_elements(expected, N));
}

template <class E, std::size_t I>
void read_alternative(Source& s, E& out, bool with_payload) {
  constexpr VariantDef def = Enum<E>::variants[I];
  using Alt = std::variant_alternative_t<I, decltype(out.value)>;
  Alt& alt = out.value.template emplace<I>();
  if constexpr (def.payload == Payload::Unit) {
    if (with_payload) s.read_unit();
  } else if constexpr (def.payload == Payload::Newtype) {
    read_value(s, alt.value);
  } else if constexpr (def.payload == Payload::Tuple) {
    const std::string expected =
        "tuple variant " + std::string(Enum<E>::name) + "::" + std::string(def.name);
    read_tuple_payload(s, alt.value, expected);
  } else {
    read_record(s, alt);
  }
}

template <class E, std::size_t... I>
void read_alternative_at(Source& s, E& out, std::size_t i, bool with_payload,
                         std::index_sequence<I...>) {
  ((i == I ? read_alternative<E, I>(s, out, with_payload) : void()), ...);
}

template <class E>
void read_variant_enum(Source& s, E& out) {
  constexpr auto& vs = Enum<E>::variants;
  const EnumHead head = s.begin_enum(enum_expected<E>());
  const std::size_t i = match_variant<E>(s, head.id);
  if (!head.map_form) {
    if (vs[i].payload != Payload::Unit) {
      s.fail(invalid_type_text("unit variant", payload_word(vs[i].payload)));
    }
    read_alternative_at(s, out, i, false, std::make_index_sequence<vs.size()>{});
    return;
  }
  s.begin_value();
  read_alternative_at(s, out, i, true, std::make_index_sequence<vs.size()>{});
  s.end_enum();
}

}  // namespace detail

template <class T>
void read_value(Source& s, T& out) {
  using namespace detail;
  if constexpr (std::is_same_v<T, bool>) {
    out = s.read_bool();
  } else if constexpr (std::is_floating_point_v<T>) {
    const double v = s.read_number(number_name<T>(), std::is_same_v<T, float>);
    if constexpr (std::is_same_v<T, float>)
      out = narrow_to_f32(v);
    else
      out = v;
  } else if constexpr (std::is_unsigned_v<T> && Number<T>) {
    out = static_cast<T>(s.read_uint(number_name<T>(), std::numeric_limits<T>::max()));
  } else if constexpr (std::is_signed_v<T> && Number<T>) {
    out = static_cast<T>(
        s.read_int(number_name<T>(), std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else if constexpr (std::is_same_v<T, std::string>) {
    s.read_string(out, "a string");
  } else if constexpr (std::is_same_v<T, Path>) {
    std::string tmp;
    s.read_string(tmp, "path string");
    out = Path(std::move(tmp));
  } else if constexpr (is_optional<T>::value) {
    if (s.read_null()) {
      out.reset();
    } else if constexpr (is_vec_array<typename T::value_type>::value) {
      read_vec_array(s, out.emplace(), true);
    } else {
      read_value(s, out.emplace());
    }
  } else if constexpr (is_vec_array<T>::value) {
    read_vec_array(s, out, false);
  } else if constexpr (is_vector<T>::value) {
    s.begin(Accept::Seq, "a sequence");
    reserve_announced(s, out);
    while (s.next_element()) read_value(s, out.emplace_back());
  } else if constexpr (is_string_set<T>::value) {
    s.begin(Accept::Seq, "a sequence");
    std::string e;
    while (s.next_element()) {
      e.clear();
      read_value(s, e);
      out.insert(e);
    }
  } else if constexpr (is_string_map<T>::value) {
    s.begin(Accept::Map, "a map");
    Ident key;
    while (s.next_key(key, true)) {
      std::string name(key.name);
      s.begin_value();
      typename T::mapped_type v{};
      read_value(s, v);
      out.insert_or_assign(std::move(name), std::move(v));
    }
  } else if constexpr (is_std_array<T>::value) {
    read_fixed(s, out);
  } else if constexpr (is_math_vector<T>::value) {
    read_matrix(s, out.c);
  } else if constexpr (std::is_same_v<T, Quatf>) {
    read_matrix(s, out.c);
  } else if constexpr (std::is_same_v<T, Color>) {
    read_fixed(s, out.rgba);
  } else if constexpr (IsRecord<T>) {
    read_record(s, out);
  } else if constexpr (IsUnitEnum<T>) {
    read_unit_enum(s, out);
  } else if constexpr (IsVariantEnum<T>) {
    read_variant_enum(s, out);
  } else {
    static_assert(sizeof(T) == 0, "type has no reading rule");
  }
}

}  // namespace brevant_scene_descriptor::reflect
