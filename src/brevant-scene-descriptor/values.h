#pragma once
// Value forms shared by every scene record: small fixed vectors, quaternions
// with the scalar last, colours and packed vector arrays.
//
// These are 32-bit values whatever the build's Real type: the scene format
// stores 32-bit floats, and the compiler widens them when it needs to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace brevant_scene_descriptor {

using Path = std::filesystem::path;

// A fixed vector written as a JSON array of exactly N numbers ("a matrix
// array"). Its debug form is nested, [[x, y, z]], like a one-column matrix.
template <class S, std::size_t N>
struct Vector {
  std::array<S, N> c{};
  S& operator[](std::size_t i) { return c[i]; }
  const S& operator[](std::size_t i) const { return c[i]; }
  bool operator==(const Vector&) const = default;
};
using Vec2f = Vector<float, 2>;
using Vec3f = Vector<float, 3>;
using Vec4f = Vector<float, 4>;
using Vec3u = Vector<std::uint32_t, 3>;

// Rotation as [x, y, z, w], never normalised on reading; prints flat.
struct Quatf {
  std::array<float, 4> c{0.0f, 0.0f, 0.0f, 1.0f};
  float x() const { return c[0]; }
  float y() const { return c[1]; }
  float z() const { return c[2]; }
  float w() const { return c[3]; }
  bool operator==(const Quatf&) const = default;
};

// RGBA colour; written as the bare array, printed as Color([r, g, b, a]).
struct Color {
  std::array<float, 4> rgba{};
  bool operator==(const Color&) const = default;
};

// A list of vectors that the binary form may also carry as one byte string of
// little-endian 32-bit components.
template <class E>
struct VecArray : std::vector<E> {
  using std::vector<E>::vector;
};

}  // namespace brevant_scene_descriptor
