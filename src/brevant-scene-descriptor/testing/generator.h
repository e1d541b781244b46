#pragma once
// A seeded generator of scene records for round trips and damaged-input
// seeds: every field of every record kind gets a value, every variant of an
// enumeration is reachable, lists hold 0-3 elements (nested lists thin out
// with depth) and numbers are finite. The same seed gives the same records.

#include <cstdint>
#include <random>
#include <string>

#include "brevant-scene-descriptor/scene_descriptor.h"

namespace brevant_scene_descriptor::testing {

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  bool coin() { return below(2) == 1; }
  float f32();
  double f64();
  std::string text();
  // Elements for the next list: fewer the deeper lists nest.
  std::size_t list_size();

  int depth = 0;

 private:
  std::mt19937_64 rng_;
};

// Fills `out` from the generator (instantiated once per record family).
template <class T>
void generate_value(Generator& g, T& out);

template <class T>
T generate(Generator& g) {
  T out{};
  generate_value(g, out);
  return out;
}

}  // namespace brevant_scene_descriptor::testing

#define KVX_GENERATOR_EXTERN(T) \
  extern template void testing::generate_value<T>(testing::Generator&, T&);
#define KVX_GENERATOR_DEFINE(T) template void testing::generate_value<T>(testing::Generator&, T&);

namespace brevant_scene_descriptor {
KVX_FOR_EACH_FAMILY(KVX_APPLY_FAMILY, KVX_GENERATOR_EXTERN, KVX_GENERATOR_EXTERN)
}  // namespace brevant_scene_descriptor
