#pragma once
// Packed vector buffers: a run of little-endian 32-bit components, x y z w
// per vector, vectors back to back. The binary scene form carries mesh data
// this way, and the Python mesh classes take the same bytes.

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

// The vector kind's name in the length message.
template <class E>
constexpr std::string_view packed_vec_name() {
  if constexpr (std::is_same_v<E, Vec2f>)
    return "Vec2";
  else if constexpr (std::is_same_v<E, Vec3f>)
    return "Vec3";
  else if constexpr (std::is_same_v<E, Vec4f>)
    return "Vec4";
  else if constexpr (std::is_same_v<E, Vec3u>)
    return "Vec3u";
  else
    static_assert(sizeof(E) == 0, "not a packed vector kind");
}

// Bytes per packed vector: 4 per component.
template <class E>
constexpr std::size_t packed_vec_size() {
  return 4 * std::tuple_size_v<decltype(E::c)>;
}

// Decodes `bytes` into vectors bit for bit (NaN and infinities kept, indices
// unchecked). A length that is not a whole number of vectors fails with
// "invalid byte length <n> for <Kind> array (must be multiple of <size>)".
template <class E>
std::expected<VecArray<E>, std::string> deserialize_vec_bytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t width = packed_vec_size<E>();
  static_assert(sizeof(E) == width, "vector kinds hold their components without padding");
  if (bytes.size() % width != 0) {
    return std::unexpected("invalid byte length " + std::to_string(bytes.size()) + " for " +
                           std::string(packed_vec_name<E>()) + " array (must be multiple of " +
                           std::to_string(width) + ")");
  }
  VecArray<E> out(bytes.size() / width);
  if constexpr (std::endian::native == std::endian::little) {
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  } else {
    const std::uint8_t* p = bytes.data();
    for (E& e : out) {
      for (auto& comp : e.c) {
        const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        std::memcpy(&comp, &u, 4);
        p += 4;
      }
    }
  }
  return out;
}

}  // namespace brevant_scene_descriptor
