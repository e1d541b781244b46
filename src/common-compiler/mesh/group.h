#pragma once
// Regrouping of a reader's flat number lists into the fixed-size records of
// a scene mesh: positions and normals in threes, texture coordinates in twos,
// triangle indices in threes.
//
// A list whose length is not a multiple of the group size is refused rather
// than cut short: a trailing partial record means the reader's output is not
// what we think it is, and silently dropping it would hide that.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brevant-scene-descriptor/values.h"

namespace common_compiler {

template <std::size_t N, class T>
std::expected<brevant_scene_descriptor::VecArray<brevant_scene_descriptor::Vector<T, N>>,
              std::string>
group(std::vector<T> flat) {
  if (flat.size() % N != 0) {
    return std::unexpected(
        fmt::format("list of {} values does not split into groups of {}", flat.size(), N));
  }
  brevant_scene_descriptor::VecArray<brevant_scene_descriptor::Vector<T, N>> out(flat.size() / N);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t k = 0; k < N; ++k) out[i].c[k] = flat[N * i + k];
  }
  return out;
}

}  // namespace common_compiler
