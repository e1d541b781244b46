#include "kavel-utils/enum_names.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

enum class Colour : std::uint8_t { Red, Green, Blue };
constexpr auto kColourNames = std::to_array<kavel_utils::EnumName<Colour>>(
    {{Colour::Red, "Red"}, {Colour::Green, "Green"}, {Colour::Blue, "Blue"}});

TEST(EnumNames, ListedValuesAndValuesOutsideTheTable) {
  static_assert(kavel_utils::enum_name(kColourNames, Colour::Green, "?") == "Green");
  EXPECT_EQ(kavel_utils::enum_name(kColourNames, Colour::Blue, "?"), "Blue");
  // A value cast from an unchecked integer is not undefined behaviour.
  EXPECT_EQ(kavel_utils::enum_name(kColourNames, static_cast<Colour>(7), "?"), "?");
}

}  // namespace
