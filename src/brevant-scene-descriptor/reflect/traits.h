#pragma once
// Type classification shared by the read, debug and merge engines.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor::reflect {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
struct is_string_set : std::false_type {};
template <class C, class A>
struct is_string_set<std::set<std::string, C, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_math_vector : std::false_type {};
template <class S, std::size_t N>
struct is_math_vector<Vector<S, N>> : std::true_type {};
template <class T>
struct is_vec_array : std::false_type {};
template <class E>
struct is_vec_array<VecArray<E>> : std::true_type {};

// The type names of numbers in error texts.
template <class T>
constexpr std::string_view number_name() {
  if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "usize";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    static_assert(sizeof(T) == 0, "unsupported number type");
}

template <class T>
concept Number = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);

}  // namespace brevant_scene_descriptor::reflect
