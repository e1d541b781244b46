#include "brevant-scene-descriptor/reflect/source.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "kavel-utils/text.h"

namespace brevant_scene_descriptor::reflect {

std::string describe_float(double v) {
  std::string s = kavel_utils::display_number(v);
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return "floating point `" + s + "`";
}

std::string describe_string(std::string_view s) {
  std::string out = "string ";
  kavel_utils::append_debug_str(out, s);
  return out;
}

namespace {

std::string found_expected(std::string_view what, std::string_view found,
                           std::string_view expected) {
  std::string out(what);
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return found_expected("invalid type: ", found, expected);
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return found_expected("invalid value: ", found, expected);
}

std::string invalid_length_text(std::size_t n, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(n) + ", expected ";
  out += expected;
  return out;
}

void Source::end_tuple(std::size_t n, std::string_view expected) {
  if (!next_element()) return;
  std::size_t count = n;
  do {
    skip_value();
    ++count;
  } while (next_element());
  fail(invalid_length_text(count, expected));
}

bool check_utf8(std::string_view s, std::string* detail) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto bad = [&](std::size_t len) {
    if (detail) {
      *detail = "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
                std::to_string(i);
    }
    return false;
  };
  auto incomplete = [&] {
    if (detail) *detail = "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return false;
  };
  while (i < n) {
    const unsigned c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = c >= 0xc2 && c <= 0xdf   ? 2
                        : c >= 0xe0 && c <= 0xef ? 3
                        : c >= 0xf0 && c <= 0xf4 ? 4
                                                 : 0;
    if (width == 0) return bad(1);
    // Second byte ranges depend on the lead byte (no overlongs, no surrogates).
    if (i + 1 >= n) return incomplete();
    const unsigned c1 = b[i + 1];
    bool ok1;
    switch (c) {
      case 0xe0:
        ok1 = c1 >= 0xa0 && c1 <= 0xbf;
        break;
      case 0xed:
        ok1 = c1 >= 0x80 && c1 <= 0x9f;
        break;
      case 0xf0:
        ok1 = c1 >= 0x90 && c1 <= 0xbf;
        break;
      case 0xf4:
        ok1 = c1 >= 0x80 && c1 <= 0x8f;
        break;
      default:
        ok1 = c1 >= 0x80 && c1 <= 0xbf;
    }
    if (!ok1) return bad(1);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      if ((b[i + k] & 0xc0) != 0x80) return bad(k);
    }
    i += width;
  }
  return true;
}

float narrow_to_f32(double v) {
  if (std::isnan(v)) return std::copysign(std::numeric_limits<float>::quiet_NaN(), v);
  const double a = std::fabs(v);
  if (a > static_cast<double>(FLT_MAX)) {
    // Halfway between FLT_MAX and the next power of two rounds up to infinity.
    constexpr double kOverflow = 3.4028235677973366e38;
    const float r = a >= kOverflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return v < 0 ? -r : r;
  }
  return static_cast<float>(v);
}

}  // namespace brevant_scene_descriptor::reflect
