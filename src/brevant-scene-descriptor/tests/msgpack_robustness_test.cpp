// Hostile bytes end in an error or a world: never a crash, never a large
// allocation taken on the word of a header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/byte_notation.h"
#include "brevant-scene-descriptor/testing/generator.h"
#include "brevant-scene-descriptor/testing/writer.h"
#include "kavel-utils/testing/child_process.h"

using namespace brevant_scene_descriptor;
using namespace brevant_scene_descriptor::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Peak resident memory of this process so far, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

class MsgpackHostile : public kavel_utils::testing::ChildProcessTest {};

}  // namespace

TEST_F(MsgpackHostile, AnnouncedCountsReserveLittle) {
  // Four billion geometries announced, two present: the reader reserves a
  // bounded block, reads both and runs out of input. Measured in a fresh
  // process so that the parent's earlier peaks do not hide the growth.
  EXPECT_EXIT(
      {
        const Bytes doc =
            msgpack_bytes(R"(map:1 "hierarchy" map:1 "geoms" a32:4000000000 map:0 arr:1 "g")");
        const long before = peak_rss_kib();
        auto w = read_world_msgpack(doc);
        const long growth = peak_rss_kib() - before;
        REQUIRE(before > 0);
        REQUIRE(!w);
        REQUIRE(w.error().message == "IO error while reading marker: failed to fill whole buffer");
        REQUIRE(growth < 64 * 1024);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MsgpackDamaged, TruncationsFlipsAndInflatedLengthsEndCleanly) {
  // Seeds: generated worlds in every writer form. Each damage is read once;
  // the result must be a world or an error (a crash or an escaping
  // exception fails the test binary; the sanitizer build checks the rest).
  std::mt19937_64 rng(20261218);
  std::size_t worlds = 0, errors = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Generator g(seed);
    const World world = generate<World>(g);
    for (const NamedForm& form : msgpack_forms()) {
      const Bytes bytes = to_msgpack(world, form.options);
      for (int round = 0; round < 20; ++round) {
        Bytes damaged = bytes;
        const std::size_t at = rng() % damaged.size();
        switch (round % 4) {
          case 0:  // truncation
            damaged.resize(at);
            break;
          case 1:  // one byte flipped
            damaged[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
          case 2:  // a random byte
            damaged[at] = static_cast<std::uint8_t>(rng());
            break;
          default: {  // a 32-bit length header announcing far more than is there
            static constexpr std::uint8_t kHeaders[] = {0xdd, 0xdf, 0xdb, 0xc6};
            const std::uint8_t head[] = {kHeaders[rng() % 4], 0xff, 0xff, 0xff,
                                         static_cast<std::uint8_t>(rng())};
            damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), std::begin(head),
                           std::end(head));
          }
        }
        auto r = read_world_msgpack(damaged);
        if (r) {
          ++worlds;
        } else {
          ++errors;
          EXPECT_FALSE(r.error().message.empty());
        }
      }
    }
  }
  // Damage that leaves a readable world happens (a flipped number), but most
  // damage must be noticed.
  EXPECT_GT(errors, worlds);
}
