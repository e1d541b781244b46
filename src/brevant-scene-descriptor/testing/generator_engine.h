#pragma once
// The generator's engine over the record and variant tables. Included only
// by the units that instantiate a family (generator_<family>.cpp).

#include <limits>
#include <tuple>
#include <type_traits>

#include "brevant-scene-descriptor/testing/generator.h"

namespace brevant_scene_descriptor::testing {
namespace generate_detail {

template <class E, std::size_t I>
void generate_alternative(Generator& g, E& e) {
  using reflect::Payload;
  constexpr reflect::VariantDef def = reflect::Enum<E>::variants[I];
  auto& alt = e.value.template emplace<I>();
  if constexpr (def.payload == Payload::Newtype || def.payload == Payload::Tuple) {
    generate_value(g, alt.value);
  } else if constexpr (def.payload == Payload::Struct) {
    generate_value(g, alt);
  }
}

template <class E, std::size_t... I>
void generate_variant(Generator& g, E& e, std::size_t i, std::index_sequence<I...>) {
  ((i == I ? generate_alternative<E, I>(g, e) : void()), ...);
}

}  // namespace generate_detail

template <class T>
void generate_value(Generator& g, T& out) {
  using namespace generate_detail;
  using namespace reflect;
  if constexpr (std::is_same_v<T, bool>) {
    out = g.coin();
  } else if constexpr (std::is_same_v<T, float>) {
    out = g.f32();
  } else if constexpr (std::is_same_v<T, double>) {
    out = g.f64();
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    out = static_cast<std::uint8_t>(g.below(256));
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    out = static_cast<std::uint32_t>(g.coin() ? g.below(10) : g.below(std::uint64_t{1} << 32));
  } else if constexpr (std::is_unsigned_v<T> && Number<T>) {
    out = static_cast<T>(g.coin() ? g.below(10) : g.below(std::uint64_t{1} << 40));
  } else if constexpr (std::is_signed_v<T> && Number<T>) {
    out = static_cast<T>(static_cast<std::int64_t>(g.below(std::uint64_t{1} << 32)) -
                         (std::int64_t{1} << 31));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = g.text();
  } else if constexpr (std::is_same_v<T, Path>) {
    out = Path("dir/" + std::to_string(g.below(1000)) + ".obj");
  } else if constexpr (is_optional<T>::value) {
    if (g.below(3) == 0) {
      out.reset();
    } else {
      generate_value(g, out.emplace());
    }
  } else if constexpr (is_vector<T>::value || is_vec_array<T>::value) {
    const std::size_t n = g.list_size();
    ++g.depth;
    out.resize(n);
    for (auto& e : out) generate_value(g, e);
    --g.depth;
  } else if constexpr (is_string_set<T>::value || is_string_map<T>::value) {
    const std::size_t n = g.list_size();
    ++g.depth;
    for (std::size_t i = 0; i < n; ++i) {
      if constexpr (is_string_set<T>::value) {
        out.insert(g.text());
      } else {
        generate_value(g, out[g.text()]);
      }
    }
    --g.depth;
  } else if constexpr (is_std_array<T>::value) {
    for (auto& e : out) generate_value(g, e);
  } else if constexpr (is_math_vector<T>::value || std::is_same_v<T, Quatf>) {
    for (auto& e : out.c) generate_value(g, e);
  } else if constexpr (std::is_same_v<T, Color>) {
    for (auto& e : out.rgba) generate_value(g, e);
  } else if constexpr (IsRecord<T>) {
    std::apply(
        [&](const auto&... f) {
          ((f.rule != Rule::Printed ? generate_value(g, out.*(f.member)) : void()), ...);
        },
        Record<T>::fields());
  } else if constexpr (IsUnitEnum<T>) {
    out = static_cast<T>(g.below(Enum<T>::variants.size()));
  } else if constexpr (IsVariantEnum<T>) {
    constexpr std::size_t n = Enum<T>::variants.size();
    generate_variant(g, out, g.below(n), std::make_index_sequence<n>{});
  } else {
    static_assert(sizeof(T) == 0, "type has no generating rule");
  }
}

}  // namespace brevant_scene_descriptor::testing
