#pragma once
// Identity and path of component and stage types.
//
// Every component or stage type has one fixed type path (module path and type
// name joined by "::"), which messages quote. The path is a literal kept with
// the type (a `kTypePath` member, or a TypeInfo specialisation for types that
// cannot carry one); it is never derived from C++ names. The 128-bit identity
// is a hash of that path, so it is stable across runs and processes.

#include <bit>
#include <compare>
#include <cstdint>
#include <string_view>

namespace kavelune_core {

struct TypeId {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  friend constexpr auto operator<=>(const TypeId&, const TypeId&) = default;
};

namespace detail {
constexpr std::uint64_t fnv1a64(std::string_view s, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}
}  // namespace detail

constexpr TypeId type_id_from_path(std::string_view path) {
  return TypeId{detail::fnv1a64(path, 0xcbf29ce484222325ull),
                detail::fnv1a64(path, 0x84222325cbf29ce4ull)};
}

// The multiplicative Fx hash used by every map keyed by type identity or node
// key: one multiply and a rotate, no seed, so a hash is the same every run.
constexpr std::uint64_t fx_hash(std::uint64_t word) {
  return std::rotl(word * 0xf1357aea2e62a9c5ull, 26);
}

struct TypeIdHash {
  std::size_t operator()(const TypeId& id) const { return fx_hash(id.lo); }
};
struct FxHash {
  std::size_t operator()(std::uint64_t v) const { return fx_hash(v); }
};

// Specialise for a type that cannot hold its own `kTypePath`.
template <class T>
struct TypeInfo {
  static constexpr std::string_view path = T::kTypePath;
};

template <class T>
constexpr std::string_view type_path_of() {
  return TypeInfo<T>::path;
}

template <class T>
constexpr TypeId type_id_of() {
  constexpr TypeId id = type_id_from_path(TypeInfo<T>::path);
  return id;
}

}  // namespace kavelune_core
