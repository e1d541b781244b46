#pragma once
// Field tables of records and variant tables of enumerations: the one place
// where a record says how it is read, printed and merged.
//
// A record table lists the serialised fields in declaration order, each with
// its member and its absence rule; fields that are only printed (never read)
// come last. An enumeration table lists its variants in declaration order with
// their serialised names; a payload-carrying enumeration holds a std::variant
// member `value` whose alternative i is variant i.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

namespace brevant_scene_descriptor::reflect {

// What an absent field becomes. `Default` takes the value the default-
// constructed record holds (a field default, or the record-level default);
// `Optional` is none in the map form but a required element in the sequence
// form; `Printed` fields are never read and only appear in the debug form.
enum class Rule : std::uint8_t { Required, Optional, Default, Printed };

template <class R, class T>
struct FieldDef {
  std::string_view name;
  T R::*member;
  Rule rule;
};

template <class R, class T>
constexpr FieldDef<R, T> field(std::string_view name, T R::*member, Rule rule) {
  return {name, member, rule};
}

// Record<R> provides: name (debug name), expected ("struct R" or
// "struct variant E::V"), record_default, fields() (a tuple of FieldDef).
template <class R>
struct Record;

template <class R>
concept IsRecord = requires {
  Record<R>::fields();
};

// A record holding one unnamed value (its only field) prints as Name(value).
template <class R>
concept IsNewtypeRecord = IsRecord<R> && requires {
  Record<R>::newtype;
} && Record<R>::newtype;

enum class Payload : std::uint8_t { Unit, Newtype, Tuple, Struct };

struct VariantDef {
  std::string_view name;  // serialised
  Payload payload = Payload::Unit;
  std::string_view debug_name;  // printed; empty means the serialised name
};

// Enum<E> provides: name, variants (std::array<VariantDef, N>). For a unit-only
// C++ enum the enumerators are in table order; otherwise E has a std::variant
// member `value` whose alternatives follow the table.
template <class E>
struct Enum;

template <class E>
concept IsEnum = requires {
  Enum<E>::variants;
};

template <class E>
concept IsUnitEnum = IsEnum<E> && std::is_enum_v<E>;

template <class E>
concept IsVariantEnum = IsEnum<E> && !std::is_enum_v<E>;

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(Record<R>::fields())>;
}

// Number of fields that are read (the sequence length of the record).
template <class R>
constexpr std::size_t serialised_count() {
  std::size_t n = 0;
  std::apply([&](const auto&... f) { ((n += f.rule != Rule::Printed ? 1 : 0), ...); },
             Record<R>::fields());
  return n;
}

// Whether every Printed field (printed, never read) follows all read fields.
// Reading indexes a record's table by position: a field's sequence index and
// its bit in the seen-set are its place in the table, which equals its place
// among the read fields only while no Printed field comes before it.
template <class R>
constexpr bool printed_fields_last() {
  bool printed_seen = false;
  bool ok = true;
  std::apply(
      [&](const auto&... f) {
        ((f.rule == Rule::Printed ? void(printed_seen = true) : void(ok = ok && !printed_seen)),
         ...);
      },
      Record<R>::fields());
  return ok;
}

}  // namespace brevant_scene_descriptor::reflect

// ---- Declaring tables -------------------------------------------------------
// Use inside namespace brevant_scene_descriptor, after the record's definition:
//   KVX_RECORD(Range, KVX_REQ(lower), KVX_REQ(upper));
//   KVX_RECORD_DEFAULT(Link, KVX_DEF(name), ...);      // record-level default
//   KVX_STRUCT_VARIANT(ConstraintForceModel::Hard, "ConstraintForceModel", "Hard", ...);

#define KVX_REQ(m)                                         \
  ::brevant_scene_descriptor::reflect::field(#m, &Self::m, \
                                             ::brevant_scene_descriptor::reflect::Rule::Required)
#define KVX_OPT(m)                                         \
  ::brevant_scene_descriptor::reflect::field(#m, &Self::m, \
                                             ::brevant_scene_descriptor::reflect::Rule::Optional)
#define KVX_DEF(m)                                         \
  ::brevant_scene_descriptor::reflect::field(#m, &Self::m, \
                                             ::brevant_scene_descriptor::reflect::Rule::Default)
#define KVX_PRINTED(m)                                     \
  ::brevant_scene_descriptor::reflect::field(#m, &Self::m, \
                                             ::brevant_scene_descriptor::reflect::Rule::Printed)

#define KVX_RECORD_IMPL(T, dbg, exp, all_default, ...)                      \
  template <>                                                               \
  struct reflect::Record<T> {                                               \
    using Self = T;                                                         \
    static constexpr std::string_view name = dbg;                           \
    static constexpr std::string_view expected = exp;                       \
    static constexpr bool record_default = all_default;                     \
    static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); } \
  }

#define KVX_RECORD(T, ...) KVX_RECORD_IMPL(T, #T, "struct " #T, false, __VA_ARGS__)
#define KVX_RECORD_DEFAULT(T, ...) KVX_RECORD_IMPL(T, #T, "struct " #T, true, __VA_ARGS__)
// For records of other libraries: reopen namespace brevant_scene_descriptor
// around the table and give the printed name explicitly.
#define KVX_RECORD_AS(T, name, ...) KVX_RECORD_IMPL(T, name, "struct " name, false, __VA_ARGS__)
#define KVX_RECORD_DEFAULT_AS(T, name, ...) \
  KVX_RECORD_IMPL(T, name, "struct " name, true, __VA_ARGS__)
#define KVX_STRUCT_VARIANT(T, E, V, ...) \
  KVX_RECORD_IMPL(T, V, "struct variant " E "::" V, false, __VA_ARGS__)

#define KVX_ENUM(E, ...) KVX_ENUM_AS(E, #E, __VA_ARGS__)
#define KVX_ENUM_AS(E, enum_name, ...)                                                 \
  template <>                                                                          \
  struct reflect::Enum<E> {                                                            \
    static constexpr std::string_view name = enum_name;                                \
    static constexpr auto variants =                                                   \
        std::to_array<::brevant_scene_descriptor::reflect::VariantDef>({__VA_ARGS__}); \
  }

// Variant table entries: {"Name", Payload::Kind} or {"serial", Payload::Unit, "Debug"}.
#define KVX_UNIT(n)                                           \
  ::brevant_scene_descriptor::reflect::VariantDef {           \
    n, ::brevant_scene_descriptor::reflect::Payload::Unit, {} \
  }
#define KVX_NEWTYPE(n)                                           \
  ::brevant_scene_descriptor::reflect::VariantDef {              \
    n, ::brevant_scene_descriptor::reflect::Payload::Newtype, {} \
  }
#define KVX_TUPLE(n)                                           \
  ::brevant_scene_descriptor::reflect::VariantDef {            \
    n, ::brevant_scene_descriptor::reflect::Payload::Tuple, {} \
  }
#define KVX_STRUCT(n)                                           \
  ::brevant_scene_descriptor::reflect::VariantDef {             \
    n, ::brevant_scene_descriptor::reflect::Payload::Struct, {} \
  }
