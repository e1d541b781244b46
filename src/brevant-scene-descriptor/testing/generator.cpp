#include "brevant-scene-descriptor/testing/generator.h"

#include <array>
#include <cmath>

namespace brevant_scene_descriptor::testing {

float Generator::f32() {
  switch (below(6)) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return static_cast<float>(static_cast<std::int64_t>(below(2001)) - 1000);
    case 3:
      return static_cast<float>(static_cast<std::int64_t>(below(2000001)) - 1000000) / 1024.0f;
    default: {
      // Any magnitude a float holds, also near its limits.
      const float mantissa = 1.0f + static_cast<float>(below(1u << 23)) / float(1u << 23);
      const int exponent = static_cast<int>(below(250)) - 125;
      const float v = std::ldexp(mantissa, exponent);
      return coin() ? v : -v;
    }
  }
}

double Generator::f64() {
  if (below(3) == 0) return f32();
  const double mantissa = 1.0 + static_cast<double>(below(std::uint64_t{1} << 52)) / 0x1p52;
  const double v = std::ldexp(mantissa, static_cast<int>(below(600)) - 300);
  return coin() ? v : -v;
}

std::string Generator::text() {
  static constexpr std::array<const char*, 14> kPieces = {
      "a", "b", "Z", "0", "_", " ", "\"", "\\", "\n", "\t", "\x01", "\xc3\xa9", "\xe2\x86\x92",
      "/"};
  std::string out;
  const std::size_t n = below(7);
  for (std::size_t i = 0; i < n; ++i) out += kPieces[below(kPieces.size())];
  return out;
}

std::size_t Generator::list_size() {
  // 0-3 elements at the top; nested lists (link trees) stop after three levels.
  if (depth >= 3) return 0;
  return static_cast<std::size_t>(below(4));
}

}  // namespace brevant_scene_descriptor::testing
