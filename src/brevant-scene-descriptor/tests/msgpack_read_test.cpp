// The MessagePack source: same records, same rules, the binary form's own texts.
#include <gtest/gtest.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small packer over msgpack-cxx: pk.pack_map(n), pk.pack(...), pk.pack_bin(...).
struct Packed {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk{buf};
  Bytes bytes() const { return Bytes(buf.data(), buf.data() + buf.size()); }
};

template <class T>
std::string error_of(const Bytes& b) {
  auto r = read_msgpack<T>(b);
  return r ? "ok" : r.error().message;
}

Bytes le_floats(std::initializer_list<float> fs) {
  Bytes out;
  for (float f : fs) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  return out;
}

}  // namespace

TEST(Msgpack, IntegerKeysAndVariantIndices) {
  Packed dup;  // {0: "a", "name": "b"}
  dup.pk.pack_map(2);
  dup.pk.pack(0);
  dup.pk.pack("a");
  dup.pk.pack("name");
  dup.pk.pack("b");
  EXPECT_EQ(error_of<World>(dup.bytes()), "duplicate field `name`");

  Packed skip;  // {15: [1, 2], 0: "w"}: position 15 is past the fifteen fields
  skip.pk.pack_map(2);
  skip.pk.pack(15);
  skip.pk.pack(std::vector<int>{1, 2});
  skip.pk.pack(0);
  skip.pk.pack("w");
  auto w = read_msgpack<World>(skip.bytes());
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(w->name, "w");

  Packed signed_key;
  signed_key.pk.pack_map(1);
  signed_key.pk.pack(-1);
  signed_key.pk.pack(0);
  EXPECT_EQ(error_of<World>(signed_key.bytes()),
            "invalid type: integer `-1`, expected field identifier");

  Packed by_index;  // ActuatorType {3: 30.0} is Velocity(30)
  by_index.pk.pack_map(1);
  by_index.pk.pack(3);
  by_index.pk.pack(30.0);
  auto t = read_msgpack<ActuatorType>(by_index.bytes());
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(debug_text(*t), "Velocity(30.0)");

  EXPECT_EQ(error_of<GainType>({0x05}),
            "invalid value: integer `5`, expected variant index 0 <= i < 2");
  EXPECT_EQ(error_of<GainType>({0x01}), "ok");
  EXPECT_EQ(error_of<GainType>({0xff}), "invalid type: integer `-1`, expected variant identifier");
  Packed two;  // {"Fixed": nil, "Affine": nil}
  two.pk.pack_map(2);
  two.pk.pack("Fixed");
  two.pk.pack_nil();
  two.pk.pack("Affine");
  two.pk.pack_nil();
  EXPECT_EQ(error_of<GainType>(two.bytes()), "array had incorrect length, expected 2");
  Packed unit_value;
  unit_value.pk.pack_map(1);
  unit_value.pk.pack("Fixed");
  unit_value.pk.pack(0);
  EXPECT_EQ(error_of<GainType>(unit_value.bytes()), "wrong msgpack marker FixPos(0)");
  Packed bare;
  bare.pk.pack("Velocity");
  EXPECT_EQ(error_of<ActuatorType>(bare.bytes()),
            "invalid type: unit variant, expected newtype variant");
}

TEST(Msgpack, PackedVectorArrays) {
  auto mesh_data = [](const char* key, const Bytes& bin) {
    Packed p;
    p.pk.pack_map(6);
    for (const char* k : {"vertices", "triangles", "texcoord", "normal", "tangents"}) {
      p.pk.pack(std::string(k));
      if (std::string(k) == key) {
        p.pk.pack_bin(static_cast<std::uint32_t>(bin.size()));
        p.pk.pack_bin_body(reinterpret_cast<const char*>(bin.data()), bin.size());
      } else if (std::string(k) == "vertices") {
        p.pk.pack_array(0);
      } else {
        p.pk.pack_nil();
      }
    }
    p.pk.pack("name");
    p.pk.pack("m");
    return read_msgpack<MeshData>(p.bytes());
  };
  auto tex = mesh_data("texcoord", le_floats({0.25f, 0.5f, 1, 2}));
  ASSERT_TRUE(tex) << tex.error().message;
  ASSERT_EQ(tex->texcoord->size(), 2u);
  EXPECT_EQ((*tex->texcoord)[0], (Vec2f{{0.25f, 0.5f}}));
  EXPECT_EQ((*tex->texcoord)[1], (Vec2f{{1, 2}}));

  EXPECT_EQ(mesh_data("texcoord", Bytes(10)).error().message,
            "invalid byte length 10 for Vec2 array (must be multiple of 8)");
  EXPECT_EQ(mesh_data("vertices", Bytes(13)).error().message,
            "invalid byte length 13 for Vec3 array (must be multiple of 12)");
  EXPECT_EQ(mesh_data("tangents", Bytes(20)).error().message,
            "invalid byte length 20 for Vec4 array (must be multiple of 16)");
  EXPECT_EQ(mesh_data("triangles", Bytes(13)).error().message,
            "invalid byte length 13 for Vec3u array (must be multiple of 12)");
  Bytes tri = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 6, 0, 0, 0};
  auto t = mesh_data("triangles", tri);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t->triangles)[0], (Vec3u{{1, 2, 3}}));
  EXPECT_EQ((*t->triangles)[1], (Vec3u{{0x01000000u, 5, 6}}));
  auto v = mesh_data("vertices", le_floats({1, 2, 3}));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->vertices[0], (Vec3f{{1, 2, 3}}));
  EXPECT_TRUE(mesh_data("normal", {})->normal->empty());
}

TEST(Msgpack, ValueErrors) {
  struct Case {
    Bytes bytes;
    const char* error;
  };
  // Values read as a Range {lower: f32, upper: f32}, a CollisionMask {u32, u32},
  // FreeCamera (bool first) or a Site name.
  const Case range_cases[] = {
      {{0x81}, "IO error while reading marker: failed to fill whole buffer"},
      {{0x92, 0x03, 0xd1, 0xff, 0xfe}, "ok"},
      {{0x92, 0x03, 0xa1, '3'}, "wrong msgpack marker FixStr(1)"},
      {{0x92, 0x03, 0xc0}, "invalid type: unit value, expected f32"},
      {{0x92, 0x03, 0xce, 0x00, 0x01}, "IO error while reading data: failed to fill whole buffer"},
      {{0x93, 0x01, 0x02, 0x03}, "array had incorrect length, expected 2"},
      {{0x91, 0x01}, "invalid length 1, expected struct Range with 2 elements"},
      {{0xc4, 0x02, 0x07, 0x09}, "ok"},  // a byte string: its bytes are the fields
      {{0xc0}, "invalid type: unit value, expected struct Range"},
      {{0x82, 0xa5, 'l', 'o', 'w', 'e', 'r', 0x01, 0xa5, 'l', 'o', 'w', 'e', 'r', 0xc1},
       "duplicate field `lower`"},
      {{0x83, 0xa1, 'x', 0x92, 0xc7, 0x01, 0x05, 0x00, 0xc1, 0x00, 0x01, 0x01, 0x02},
       "wrong msgpack marker Reserved"},
      {{0x81, 0xa1, 'x', 0xda, 0x00, 0x0a, 'a', 'b', 'c'},
       "IO error while reading data: unexpected end of file"},
  };
  for (const Case& c : range_cases) EXPECT_EQ(error_of<Range>(c.bytes), c.error) << c.error;
  auto r = read_msgpack<Range>(Bytes{0xc4, 0x02, 0x07, 0x09});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Range{7, 9}));

  const Case mask_cases[] = {
      {{0x92, 0xcf, 0, 0, 0, 1, 0, 0, 0, 0, 0x01},
       "invalid value: integer `4294967296`, expected u32"},
      {{0x92, 0xff, 0x01}, "invalid value: integer `-1`, expected u32"},
      {{0x92, 0xca, 0x3f, 0xc0, 0x00, 0x00, 0x01},
       "invalid type: floating point `1.5`, expected u32"},
  };
  for (const Case& c : mask_cases) EXPECT_EQ(error_of<CollisionMask>(c.bytes), c.error) << c.error;

  EXPECT_EQ(error_of<FreeCamera>({0x94, 0x01}), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(error_of<FreeCamera>({0x94, 0x92}), "wrong msgpack marker FixArray(2)");
  EXPECT_EQ(error_of<Keyframe>({0xc4, 0x01, 0x05}), "invalid type: integer `5`, expected option");
  EXPECT_EQ(error_of<GeomVisualAttrs>({0x93, 0xa2, 0xc3, 0x28}),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(error_of<GeomVisualAttrs>({0x93, 0xc4, 0x03, 'a', 'b', 'c', 0xc0, 0x00}), "ok");
  EXPECT_EQ(error_of<GeomVisualAttrs>({0x93, 0xc4, 0x01, 0xff}),
            "invalid value: byte array, expected a string");
  // Fixed array of 3 (a geometry's size): too many, too few.
  EXPECT_EQ(error_of<Geometry>({0x81, 0xa4, 's', 'i', 'z', 'e', 0x94, 1, 2, 3, 4}),
            "array had incorrect length, expected 3");
  EXPECT_EQ(error_of<Geometry>({0x81, 0xa4, 's', 'i', 'z', 'e', 0x92, 1, 2}),
            "invalid length 2, expected an array of length 3");
}

TEST(Msgpack, DepthLimit) {
  // A world map holding an unknown key whose value nests arrays: the map is
  // level 1, so 1022 nested arrays reach 1023 levels and one more fails.
  auto doc = [](int arrays) {
    Bytes b = {0x81, 0xa1, 'x'};
    b.insert(b.end(), arrays, 0x91);
    b.push_back(0xc0);
    return b;
  };
  EXPECT_EQ(error_of<World>(doc(1022)), "ok");
  EXPECT_EQ(error_of<World>(doc(1023)), "depth limit exceeded");
}
