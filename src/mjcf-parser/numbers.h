#pragma once
// The one number syntax of MJCF texts. Every reader takes its numbers from
// here: scalar attributes, fixed-length arrays, open lists, keyframe states
// and inline mesh data, so a text that loads in one place loads in all.
//
// Reals: white space around the number is ignored; an optional "+" or "-";
// digits with an optional fraction, either side of the point may be empty
// but not both (".5", "1.", "-.25"); an optional exponent ("1e-3", "2E+1");
// or the words inf, infinity and nan in any letter case. A value beyond the
// type's range becomes infinity or zero of its sign. No locale is consulted.
// Integers: white space around ignored, an optional "+" (and "-" for the
// signed kind), decimal digits only, within the type's range.
// Lists: items are separated by runs of white space of any kind (blanks,
// tabs, line ends, no-break spaces), with any number before, between and
// after them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mjcf_parser {

// T is float, double, std::uint8_t, std::uint32_t, std::uint64_t or
// std::int32_t; unset when `text` is not a number of that kind.
template <class T>
std::optional<T> parse_mjcf_number(std::string_view text);

extern template std::optional<float> parse_mjcf_number<float>(std::string_view);
extern template std::optional<double> parse_mjcf_number<double>(std::string_view);
extern template std::optional<std::uint8_t> parse_mjcf_number<std::uint8_t>(std::string_view);
extern template std::optional<std::uint32_t> parse_mjcf_number<std::uint32_t>(std::string_view);
extern template std::optional<std::uint64_t> parse_mjcf_number<std::uint64_t>(std::string_view);
extern template std::optional<std::int32_t> parse_mjcf_number<std::int32_t>(std::string_view);

// The next list item of `text` at or after `pos`: true with `item` set and
// `pos` moved past it, false when only white space is left.
bool next_mjcf_item(std::string_view text, std::size_t& pos, std::string_view& item);

}  // namespace mjcf_parser
