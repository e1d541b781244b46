// Numbers read from JSON text round exactly as the correctly rounded
// conversion does, on the exact fast path and off it alike.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

namespace {

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

TEST(JsonNumbers, DecimalTextRoundsLikeTheCorrectlyRoundedConversion) {
  std::mt19937_64 rng(7);
  std::vector<std::string> texts = {"0.1",
                                    "-0.0",
                                    "0.30000000000000004",
                                    "1e22",
                                    "1e23",
                                    "9007199254740993",
                                    "9007199254740993.0",
                                    "123456789012345.6",
                                    "1234567890123456.7",
                                    "0.000001",
                                    "1e-22",
                                    "1e-23",
                                    "4.9e-324",
                                    "1.7976931348623157e308",
                                    "0.0001e5",
                                    "100000000000000000000000e-30",
                                    "2.5E+3",
                                    "-7.25e-2"};
  for (int i = 0; i < 20000; ++i) {
    std::string t = std::to_string(10 + rng() % 1000000000000000000ull);
    t.insert(1 + rng() % (t.size() - 1), 1, '.');
    if (rng() % 2) {
      t += 'e';
      t += std::to_string(static_cast<int>(rng() % 60) - 30);
    }
    if (rng() % 2) t.insert(0, 1, '-');
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    double want = 0;
    std::from_chars(t.data(), t.data() + t.size(), want);
    auto got = read_json<double>(t);
    ASSERT_TRUE(got) << t;
    EXPECT_EQ(bits(*got), bits(want)) << t;
  }
}
