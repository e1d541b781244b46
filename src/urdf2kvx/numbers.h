#pragma once
// URDF number and vector texts: 64-bit floats, Unicode White_Space around and
// between them, and the exact failure texts of the URDF reader.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace urdf {

// One number: trimmed of Unicode White_Space, then an optional sign and a
// decimal literal, or "inf", "infinity", "nan" in any case. Fails
// "cannot parse float from empty string" or "invalid float literal".
std::expected<double, std::string> parse_scalar_text(std::string_view text);

// `count` numbers split at runs of Unicode White_Space; pieces that do not
// parse are dropped. Fails "Wrong vector element count, expected N found n
// for [text]".
std::expected<std::vector<double>, std::string> parse_vector_text(std::string_view text,
                                                                  std::size_t count);

// The byte length of the Unicode White_Space code point at s[i], or 0.
std::size_t unicode_space_at(std::string_view s, std::size_t i);
// `s` without Unicode White_Space at either end.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace urdf
