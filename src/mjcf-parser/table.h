#pragma once
// Declaring MJCF records: one row per key, giving the key as the reader sees
// it ("@size", "joint", "$value", "@__info"), the member and whether the key is
// required. The same declaration gives the record's reflection table, so the
// shared debug and merge engines print and merge MJCF records too.
//
//   MJCF_RECORD(Inertia, MJ_REQ("@pos", pos), MJ("@mass", mass), ...);
//
// Declarations stand at global scope (they specialise templates of two
// namespaces) and name records without their namespace.

#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/reflect/traits.h"

namespace mjcf_parser {

enum class Need : std::uint8_t { Optional, Required };

template <class R, class T>
struct Row {
  std::string_view key;
  std::string_view name;  // printed name
  T R::*member;
  Need need;
};

template <class R, class T>
constexpr Row<R, T> row(std::string_view key, std::string_view name, T R::*m, Need need) {
  return {key, name, m, need};
}
// Table<R>: name, rows(); newtype records also set `newtype`.
template <class R>
struct Table;

template <class R>
concept IsMjcfRecord = requires {
  Table<R>::rows();
};

// Aliases<R>::value: further keys for members that rows declare, as
// {key, row index}; never printed.
template <class R>
struct Aliases {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 0> value{};
};

// Choice<C>: the element names of the alternatives of a choice list entry.
template <class C>
struct Choice;

template <class C>
concept IsChoice = requires {
  Choice<C>::tags;
};

// Enumerations whose unknown literals read as their last variant.
template <class E>
inline constexpr bool lenient_enum = false;

namespace detail {

namespace bsr = brevant_scene_descriptor::reflect;

template <class R, class T>
constexpr auto reflect_row(const Row<R, T>& r) {
  const bsr::Rule rule = r.need == Need::Required     ? bsr::Rule::Required
                         : bsr::is_optional<T>::value ? bsr::Rule::Optional
                                                      : bsr::Rule::Default;
  return bsr::FieldDef<R, T>{r.name, r.member, rule};
}
template <class R>
constexpr auto reflect_rows() {
  return std::apply([](const auto&... r) { return std::make_tuple(reflect_row(r)...); },
                    Table<R>::rows());
}

}  // namespace detail
}  // namespace mjcf_parser

#define MJ(key, m) ::mjcf_parser::row(key, #m, &Self::m, ::mjcf_parser::Need::Optional)
#define MJ_REQ(key, m) ::mjcf_parser::row(key, #m, &Self::m, ::mjcf_parser::Need::Required)
#define MJ_AS(key, m, name) ::mjcf_parser::row(key, name, &Self::m, ::mjcf_parser::Need::Optional)

#define MJCF_RECORD_IMPL(T, printed, is_newtype, ...)                         \
  template <>                                                                 \
  struct mjcf_parser::Table<mjcf_parser::T> {                                 \
    static constexpr std::string_view name = printed;                         \
    static constexpr bool newtype = is_newtype;                               \
    /* A template, so that the rows are built only where a unit uses them. */ \
    template <class Self = mjcf_parser::T>                                    \
    static constexpr auto rows() {                                            \
      return std::make_tuple(__VA_ARGS__);                                    \
    }                                                                         \
  };                                                                          \
  template <>                                                                 \
  struct brevant_scene_descriptor::reflect::Record<mjcf_parser::T> {          \
    using Self = mjcf_parser::T;                                              \
    static constexpr std::string_view name = printed;                         \
    static constexpr std::string_view expected = "struct " printed;           \
    static constexpr bool record_default = false;                             \
    static constexpr bool newtype = is_newtype;                               \
    template <class S = mjcf_parser::T>                                       \
    static constexpr auto fields() {                                          \
      return mjcf_parser::detail::reflect_rows<S>();                          \
    }                                                                         \
  }

#define MJCF_RECORD(T, ...) MJCF_RECORD_IMPL(T, #T, false, __VA_ARGS__)
#define MJCF_RECORD_AS(T, printed, ...) MJCF_RECORD_IMPL(T, printed, false, __VA_ARGS__)
// A record holding one unnamed value: WorldBody(Body { ... }).
#define MJCF_NEWTYPE(T, m) MJCF_RECORD_IMPL(T, #T, true, MJ("", m))

// Unit enumerations: {literal, printed name} pairs in declaration order.
#define MJ_LIT(lit, printed)                                         \
  ::brevant_scene_descriptor::reflect::VariantDef {                  \
    lit, ::brevant_scene_descriptor::reflect::Payload::Unit, printed \
  }
#define MJCF_ENUM(E, ...)                                                              \
  template <>                                                                          \
  struct brevant_scene_descriptor::reflect::Enum<mjcf_parser::E> {                     \
    static constexpr std::string_view name = #E;                                       \
    static constexpr auto variants =                                                   \
        std::to_array<::brevant_scene_descriptor::reflect::VariantDef>({__VA_ARGS__}); \
  }
