#pragma once
// The codec of every member type and the descriptor of every record, derived
// from the tables. Scalars are parsed by the plain functions of scalars.cpp;
// everything here only wires types to them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mjcf-parser/engine.h"
#include "mjcf-parser/model/body.h"
#include "mjcf-parser/records.h"
#include "mjcf-parser/table.h"

namespace mjcf_parser {

// Scalar readers (scalars.cpp): each reads the decoded text into *out or fails.
void parse_text(MjcfPathContext&, std::string_view, void* out);
void parse_bool(MjcfPathContext&, std::string_view, void* out);
void parse_f32(MjcfPathContext&, std::string_view, void* out);
void parse_f64(MjcfPathContext&, std::string_view, void* out);
void parse_u8(MjcfPathContext&, std::string_view, void* out);
void parse_u32(MjcfPathContext&, std::string_view, void* out);
void parse_u64(MjcfPathContext&, std::string_view, void* out);
void parse_i32(MjcfPathContext&, std::string_view, void* out);
void parse_f32_list(MjcfPathContext&, std::string_view, void* out);
void parse_u32_list(MjcfPathContext&, std::string_view, void* out);
template <std::size_t N>
void parse_f32_array(MjcfPathContext&, std::string_view, void* out);
void parse_u32_pair(MjcfPathContext&, std::string_view, void* out);
void parse_u64_pair(MjcfPathContext&, std::string_view, void* out);
// Enumerations: the index of `text` among `names`, or fails.
std::size_t parse_literal(MjcfPathContext&, std::string_view text,
                          std::span<const std::string_view> names, bool lenient);
// Calls `item` once per space-separated item, under its list position.
void for_each_item(MjcfPathContext&, std::string_view text,
                   void (*item)(MjcfPathContext&, std::string_view, void*), void* state);

template <class R>
const RecordDesc& record_desc();

namespace detail {

namespace bsr = brevant_scene_descriptor::reflect;

template <class E>
struct EnumNames {
  static constexpr auto names = [] {
    constexpr auto& vs = bsr::Enum<E>::variants;
    std::array<std::string_view, vs.size()> out{};
    for (std::size_t i = 0; i < vs.size(); ++i) out[i] = vs[i].name;
    return out;
  }();
};

template <class E>
void parse_enum(MjcfPathContext& c, std::string_view text, void* out) {
  *static_cast<E*>(out) =
      static_cast<E>(parse_literal(c, text, EnumNames<E>::names, lenient_enum<E>));
}

template <class E>
void parse_enum_item(MjcfPathContext& c, std::string_view text, void* state) {
  auto& v = *static_cast<std::vector<E>*>(state);
  v.push_back(static_cast<E>(parse_literal(c, text, EnumNames<E>::names, lenient_enum<E>)));
}
template <class E>
void parse_enum_list(MjcfPathContext& c, std::string_view text, void* out) {
  auto& v = *static_cast<std::vector<E>*>(out);
  v.clear();
  for_each_item(c, text, &parse_enum_item<E>, out);
}

// The rows of a table, built once per record.
template <class R>
struct Rows {
  static constexpr auto value = Table<R>::rows();
};

template <class T>
void* emplace_optional(void* p) {
  return &static_cast<std::optional<T>*>(p)->emplace();
}
template <class T>
void* push_back(void* p) {
  return &static_cast<std::vector<T>*>(p)->emplace_back();
}
template <class W>
void* unwrap_newtype(void* p) {
  constexpr auto m = std::get<0>(Rows<W>::value).member;
  return &(static_cast<W*>(p)->*m);
}

template <class C, std::size_t I>
void read_alternative(MjcfPathContext& ctx, pugi::xml_node node, void* out) {
  auto& item = static_cast<C*>(out)->value.template emplace<I>();
  using R = decltype(item.value);
  ctx.read_record(record_desc<R>(), node, &item.value);
}

template <class C>
void read_choice(MjcfPathContext& ctx, pugi::xml_node node, void* out) {
  constexpr auto& tags = Choice<C>::tags;
  const bool element = node.type() == pugi::node_element;
  const std::string_view tag = element ? std::string_view(node.name()) : "$text";
  using Reader = void (*)(MjcfPathContext&, pugi::xml_node, void*);
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_alternative<C, I>...};
  }
  (std::make_index_sequence<tags.size()>{});
  const std::size_t i = parse_literal(ctx, tag, tags, false);
  auto g = ctx.push_variant(tags[i]);
  readers[i](ctx, node, out);
}

template <class C>
const RecordDesc& choice_alternative(std::size_t i) {
  using Desc = const RecordDesc& (*)();
  static constexpr auto descs = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Desc, sizeof...(I)>{
        &record_desc<decltype(std::get<I>(std::declval<C&>().value).value)>...};
  }
  (std::make_index_sequence<Choice<C>::tags.size()>{});
  return descs.at(i)();
}

template <class T>
struct CodecOf;

template <class T>
inline constexpr Codec codec_v = CodecOf<T>::make();

#define MJCF_SCALAR_CODEC(T, exp, fn)                                    \
  template <>                                                            \
  struct CodecOf<T> {                                                    \
    static constexpr Codec make() {                                      \
      return {.kind = CodecKind::Scalar, .expected = exp, .parse = &fn}; \
    }                                                                    \
  }
MJCF_SCALAR_CODEC(std::string, "a string", parse_text);
MJCF_SCALAR_CODEC(bool, "a boolean", parse_bool);
MJCF_SCALAR_CODEC(float, "f32", parse_f32);
MJCF_SCALAR_CODEC(double, "f64", parse_f64);
MJCF_SCALAR_CODEC(std::uint8_t, "u8", parse_u8);
MJCF_SCALAR_CODEC(std::uint32_t, "u32", parse_u32);
MJCF_SCALAR_CODEC(std::uint64_t, "usize", parse_u64);
MJCF_SCALAR_CODEC(std::int32_t, "i32", parse_i32);
MJCF_SCALAR_CODEC(std::vector<float>, "a sequence", parse_f32_list);
MJCF_SCALAR_CODEC(std::vector<std::uint32_t>, "a sequence", parse_u32_list);
MJCF_SCALAR_CODEC(Vec2, "an array of length 2", parse_f32_array<2>);
MJCF_SCALAR_CODEC(Vec3, "an array of length 3", parse_f32_array<3>);
MJCF_SCALAR_CODEC(Vec4, "an array of length 4", parse_f32_array<4>);
MJCF_SCALAR_CODEC(Vec6, "an array of length 6", parse_f32_array<6>);
MJCF_SCALAR_CODEC(Vec7, "an array of length 7", parse_f32_array<7>);
using U32Pair = std::array<std::uint32_t, 2>;
using U64Pair = std::array<std::uint64_t, 2>;
MJCF_SCALAR_CODEC(U32Pair, "an array of length 2", parse_u32_pair);
MJCF_SCALAR_CODEC(U64Pair, "an array of length 2", parse_u64_pair);
// "$where" is filled by the engine, never read from a key.
inline void parse_no_position(MjcfPathContext& c, std::string_view, void*) {
  c.fail("a source position is not read from text");
}
MJCF_SCALAR_CODEC(SourcePos, "a source position", parse_no_position);
#undef MJCF_SCALAR_CODEC

template <class E>
requires std::is_enum_v<E>
struct CodecOf<E> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Scalar,
            .expected = bsr::Enum<E>::name,
            .parse = &parse_enum<E>,
            .names = EnumNames<E>::names};
  }
};
template <class E>
requires std::is_enum_v<E>
struct CodecOf<std::vector<E>> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Scalar,
            .expected = "a sequence",
            .parse = &parse_enum_list<E>,
            .names = EnumNames<E>::names};
  }
};
template <class T>
struct CodecOf<std::optional<T>> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Optional,
            .expected = "option",
            .inner = &codec_v<T>,
            .emplace = &emplace_optional<T>};
  }
};
template <class R>
requires(IsMjcfRecord<R> && !Table<R>::newtype) struct CodecOf<R> {
  static constexpr Codec make() {
    return {
        .kind = CodecKind::Record, .expected = bsr::Record<R>::expected, .record = &record_desc<R>};
  }
};
template <class W>
requires(IsMjcfRecord<W>&& Table<W>::newtype) struct CodecOf<W> {
  using Inner =
      std::remove_cvref_t<decltype(std::declval<W&>().*(std::get<0>(Table<W>::rows()).member))>;
  static constexpr Codec make() {
    return {.kind = CodecKind::Newtype,
            .expected = bsr::Record<W>::expected,
            .inner = &codec_v<Inner>,
            .emplace = &unwrap_newtype<W>};
  }
};
template <class C>
requires IsChoice<C>
struct CodecOf<C> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Choice,
            .expected = bsr::Enum<C>::name,
            .choose = &read_choice<C>,
            .names = Choice<C>::tags,
            .alternative = &choice_alternative<C>};
  }
};
// A list of element texts: one child element per item, its text content.
template <>
struct CodecOf<std::vector<std::string>> {
  static constexpr Codec make() {
    return {.kind = CodecKind::List,
            .expected = "a sequence",
            .inner = &codec_v<std::string>,
            .emplace = &push_back<std::string>};
  }
};
template <class T>
requires(IsMjcfRecord<T> || IsChoice<T>) struct CodecOf<std::vector<T>> {
  static constexpr Codec make() {
    return {.kind = CodecKind::List,
            .expected = "a sequence",
            .inner = &codec_v<T>,
            .emplace = &push_back<T>};
  }
};

// ---- Record descriptors -----------------------------------------------------

template <class R, std::size_t I>
void* access(void* r) {
  constexpr auto m = std::get<I>(Rows<R>::value).member;
  return &(static_cast<R*>(r)->*m);
}

template <class T>
struct MemberType;
template <class R, class T>
struct MemberType<T R::*> {
  using type = T;
};

template <class R, std::size_t I>
constexpr FieldDesc field_desc() {
  constexpr auto& row = std::get<I>(Rows<R>::value);
  using T = typename MemberType<decltype(row.member)>::type;
  return FieldDesc{row.key, &codec_v<T>, &access<R, I>, row.need == Need::Required,
                   static_cast<std::uint8_t>(I)};
}

template <class R>
struct Descriptor {
  static constexpr std::size_t rows =
      std::tuple_size_v<std::remove_cvref_t<decltype(Rows<R>::value)>>;
  static constexpr std::size_t n = rows + Aliases<R>::value.size();
  static_assert(rows <= 64, "duplicate detection keeps one bit per row");
  // Rows first, then the aliases: copies of their rows under another key.
  static constexpr auto fields = [] {
    auto own = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<FieldDesc, rows>{field_desc<R, I>()...};
    }
    (std::make_index_sequence<rows>{});
    std::array<FieldDesc, n> all{};
    for (std::size_t i = 0; i < rows; ++i) all[i] = own[i];
    for (std::size_t k = 0; k < Aliases<R>::value.size(); ++k) {
      all[rows + k] = own[Aliases<R>::value[k].second];
      all[rows + k].key = Aliases<R>::value[k].first;
      all[rows + k].required = false;
    }
    return all;
  }();
  static constexpr int find(std::string_view key) {
    for (std::size_t i = 0; i < n; ++i)
      if (fields[i].key == key) return static_cast<int>(i);
    return -1;
  }
  static constexpr RecordDesc desc{bsr::Record<R>::name, bsr::Record<R>::expected, fields,
                                   find("$value"),       find("@__info"),          find("$where")};
};

}  // namespace detail

template <class R>
const RecordDesc& record_desc() {
  return detail::Descriptor<R>::desc;
}

// Descriptors are instantiated once, by group, in tables/*.cpp.
#define MJCF_EXTERN_DESC(R) extern template const RecordDesc& record_desc<R>();
MJCF_ALL_RECORDS(MJCF_EXTERN_DESC)
#undef MJCF_EXTERN_DESC

template <class T>
const Codec& codec_of() {
  return detail::codec_v<T>;
}

}  // namespace mjcf_parser
