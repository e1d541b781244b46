#pragma once
// Names of enum values from one table per enum, in place of a hand-written
// switch per enum: the table is data (easy to read against the enum), and a
// value outside it, such as one cast from an unchecked integer, gets the
// fallback instead of undefined behaviour.
//
//   constexpr auto kLevelNames = std::to_array<kavel_utils::EnumName<Level>>(
//       {{Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}});
//   std::string_view level_name(Level l) { return kavel_utils::enum_name(kLevelNames, l, "?"); }

#include <array>
#include <cstddef>
#include <string_view>

namespace kavel_utils {

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

// The name `table` gives `value`, or `fallback` when the table does not list it.
template <class E, std::size_t N>
constexpr std::string_view enum_name(const std::array<EnumName<E>, N>& table, E value,
                                     std::string_view fallback) {
  for (const EnumName<E>& e : table)
    if (e.value == value) return e.name;
  return fallback;
}

}  // namespace kavel_utils
