// The binary form's reading rules, as one table over exact input bytes: the
// texts of truncated input, numbers out of range, keys by position, byte
// strings read as sequences, packed vector buffers, variant identifiers and
// the depth budget.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/byte_notation.h"

using namespace brevant_scene_descriptor;
using brevant_scene_descriptor::testing::msgpack_bytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The read's text, or "= " and the value's debug text.
template <class T>
std::string outcome(const Bytes& b) {
  auto r = read_msgpack<T>(b);
  return r ? "= " + debug_text(*r) : r.error().message;
}

struct Row {
  std::string (*read)(const Bytes&);
  const char* bytes;
  // The exact error text, or "= " and fragments ('|' between them) that the
  // debug text of the value read must hold.
  const char* expect;
};

std::string hex_le_floats(std::initializer_list<float> fs) {
  std::string out;
  for (float f : fs) {
    const auto u = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      const unsigned b = (u >> (8 * i)) & 0xff;
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace

TEST(MsgpackRules, TextsOfEveryRule) {
  const std::string verts24 = "bin:" + hex_le_floats({1.5f, -2.0f, 3.0f, 0.25f, 5.0f, -6.5f});
  const std::string mesh_with = R"(map:6 "triangles" nil "texcoord" nil "normal" nil )"
                                R"("tangents" nil "name" "quad" "vertices" )";
  const std::string verts24_doc = mesh_with + verts24;
  const std::string verts13_doc = mesh_with + "bin:00000000000000000000000000";
  const std::string verts_nil_doc = mesh_with + "nil";
  // A string whose 12 bytes are not UTF-8 is a packed buffer; 13 such bytes
  // report the UTF-8 fault, not the length.
  const std::string verts_str12 = mesh_with + "raw:ac" + hex_le_floats({-1.0f, -1.0f, -1.0f});
  const std::string verts_str13 =
      mesh_with + "raw:ad" + hex_le_floats({-1.0f, -1.0f, -1.0f}) + "ff";
  const std::string normal_str = R"(map:6 "vertices" arr:0 "triangles" nil "texcoord" nil )"
                                 R"("tangents" nil "name" "q" "normal" "abc")";

  const Row rows[] = {
      // Truncated input: a marker, a fixed-width item, a payload.
      {outcome<World>, "", "IO error while reading marker: failed to fill whole buffer"},
      {outcome<World>, "map:1", "IO error while reading marker: failed to fill whole buffer"},
      {outcome<World>, R"(map:1 "name" raw:d90a616263)",
       "IO error while reading data: unexpected end of file"},
      {outcome<World>, R"(map:1 "visual" map:1 "dir_shadow_size" raw:ce0001)",
       "IO error while reading data: failed to fill whole buffer"},
      {outcome<World>, R"(map:1 "name" raw:d9)",
       "IO error while reading data: failed to fill whole buffer"},
      {outcome<Range>, "raw:c7", "IO error while reading data: failed to fill whole buffer"},
      {outcome<Range>, "raw:d40100", "invalid type: newtype struct, expected struct Range"},
      // Numbers: range, kind, fixed notation of floats in texts.
      {outcome<World>, R"(map:1 "visual" map:1 "dir_shadow_size" u64:4294967296)",
       "invalid value: integer `4294967296`, expected u32"},
      {outcome<World>, R"(map:1 "visual" map:1 "dir_shadow_size" f64:1.5)",
       "invalid type: floating point `1.5`, expected u32"},
      {outcome<World>, R"(map:1 "visual" map:1 "dir_shadow_size" u16:255)",
       "= dir_shadow_size: 255"},
      {outcome<CollisionMask>, "arr:2 f64:1e20 1",
       "invalid type: floating point `100000000000000000000.0`, expected u32"},
      {outcome<CollisionMask>, "arr:2 f32:1e-7 1",
       "invalid type: floating point `0.00000010000000116860974`, expected u32"},
      {outcome<Range>, "arr:2 f64:1e300 i16:-2", "= Range { lower: inf, upper: -2.0 }"},
      // Keys: names, positions, signed and container keys.
      {outcome<World>, R"(map:1 0 "s")", "= name: \"s\""},
      {outcome<World>, R"(map:2 "name" "a" 0 "b")", "duplicate field `name`"},
      {outcome<World>, R"(map:2 bin:6e616d65 "a" "name" raw:c1)", "duplicate field `name`"},
      {outcome<World>, "map:1 -1 nil", "invalid type: integer `-1`, expected field identifier"},
      {outcome<World>, "map:1 i8:0 nil", "invalid type: integer `0`, expected field identifier"},
      {outcome<World>, "map:1 arr:0 nil", "invalid type: sequence, expected field identifier"},
      {outcome<World>, R"(map:2 u64:99 arr:1 "x" "name" "n")", "= name: \"n\""},
      {outcome<Hierarchy>, R"(map:1 "links" arr:1 map:0)", "= Hierarchy { bodies: []"},
      // Reserved: as a value and inside a skipped one.
      {outcome<World>, R"(map:1 "name" raw:c1)", "wrong msgpack marker Reserved"},
      {outcome<World>, R"(map:1 "x" arr:2 "\xff" raw:c1)", "wrong msgpack marker Reserved"},
      // Byte strings read as sequences of byte elements.
      {outcome<Color>, "bin:ff8000ff", "= Color([255.0, 128.0, 0.0, 255.0])"},
      {outcome<Range>, "bin:030709", "= Range { lower: 3.0, upper: 7.0 }"},
      {outcome<Range>, "bin:03", "invalid length 1, expected struct Range with 2 elements"},
      {outcome<Keyframe>, "bin:05", "invalid type: integer `5`, expected option"},
      {outcome<CoACDConfig>, "bin:010200",
       "invalid type: integer `0`, expected enum CoACDPreprocessMode"},
      {outcome<Body>, "bin:01", "invalid type: integer `1`, expected struct Link"},
      {outcome<AssetSpecs>, "bin:00", "invalid type: integer `0`, expected a map"},
      {outcome<Geometry>, "bin:", "= Geometry { name: None, priority: 0, shape: Sphere"},
      {outcome<Geometry>, R"(map:1 "size" bin:01020304)", "= size: [1.0, 2.0, 3.0]"},
      {outcome<Link>, R"(map:1 "local_translation" bin:010203)",
       "= local_translation: [[1.0, 2.0, 3.0]]"},
      {outcome<Link>, R"(map:1 "local_translation" bin:01020304)",
       "invalid length 3, expected a matrix array"},
      {outcome<World>, R"(map:1 "assets" map:1 "materials" bin:00)",
       "invalid type: byte array, expected a map"},
      {outcome<Texture>,
       R"(map:5 "source" map:1 "File" "t.png" "type_" "D2" )"
       R"("color_space" "Srgb" "gen_mipmaps" true "grid_layout" bin:00)",
       "invalid type: integer `0`, expected enum SkyboxLayout"},
      {outcome<Texture>,
       R"(map:5 "source" map:1 "File" bin:742e706e67 "type_" "D2" )"
       R"("color_space" "Srgb" "gen_mipmaps" true "grid_layout" bin:)",
       "= source: File(\"t.png\")|grid_layout: Some([])"},
      // Records in the array form: the first position without a default.
      {outcome<Texture>, R"(arr:5 nil map:1 "File" "a.png" "D2" "Srgb" true)",
       "invalid length 6, expected struct Texture with 8 elements"},
      {outcome<Include>, R"(arr:1 "a.json")",
       "invalid length 3, expected struct Include with 8 elements"},
      {outcome<Include>, R"(arr:4 "a.json" arr:3 1 2 3 arr:4 0 0 0 1 nil)",
       "= path: \"a.json\", position: [[1.0, 2.0, 3.0]]"},
      {outcome<SimulateOption>,
       R"(arr:18 f64:0.01 nil 100 f64:0.001 2 "Newton" false false false false false false )"
       "false true true nil nil nil",
       "= sdf_iterations: 10, sdf_initpoints: 40, coacd_strategy: CoACDConfig { threshold: "
       "0.1,|runtime_max_convex_hulls_per_mesh: 64 }"},
      {outcome<SimulateOption>,
       R"(arr:17 f64:0.01 nil 100 f64:0.001 2 "Newton" false false false false false false )"
       "false true true nil nil",
       "invalid length 17, expected struct SimulateOption with 22 elements"},
      {outcome<SimulateOption>,
       R"(arr:23 f64:0.01 nil 100 f64:0.001 2 "Newton" false false false false false false )"
       "false true true nil nil nil 10 40 "
       R"(arr:17 f64:0.05 -1 "Off" 50 2000 20 150 3 false true false 256 false f64:0.01 "Box" 0 )"
       "true 64 0",
       "array had incorrect length, expected 22"},
      {outcome<SimulateOption>, "map:0", "missing field `timestep`"},
      // Mesh buffers: packed, wrong length, nil, strings.
      {outcome<MeshData>, verts24_doc.c_str(),
       "= vertices: [[[1.5, -2.0, 3.0]], [[0.25, 5.0, -6.5]]], triangles: None"},
      {outcome<MeshData>, verts13_doc.c_str(),
       "invalid byte length 13 for Vec3 array (must be multiple of 12)"},
      {outcome<MeshData>, verts_nil_doc.c_str(),
       "invalid type: unit value, expected array of Vec3 or binary bytes"},
      {outcome<MeshData>, verts_str12.c_str(), "= vertices: [[[-1.0, -1.0, -1.0]]]"},
      {outcome<MeshData>, verts_str13.c_str(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 2"},
      {outcome<MeshData>, normal_str.c_str(),
       "invalid type: string \"abc\", expected null, array of Vec3, or binary bytes"},
      {outcome<MeshData>,
       R"(map:5 "vertices" arr:0 "triangles" nil "texcoord" nil "normal" nil )"
       R"("name" "q")",
       "missing field `tangents`"},
      // Variant identifiers: index, bytes, names, payload markers.
      {outcome<DampingType>, "2", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {outcome<DampingType>, "1", "= Dampratio"},
      {outcome<DampingType>, "bin:4bff",
       "unknown variant `K\xEF\xBF\xBD`, expected `Kv` or `Dampratio`"},
      {outcome<DampingType>, "\"dampratio\"",
       "unknown variant `dampratio`, expected `Kv` or `Dampratio`"},
      {outcome<DampingType>, "i8:1", "invalid type: integer `1`, expected variant identifier"},
      {outcome<Mark>, R"(map:1 "Cross" 0)", "wrong msgpack marker FixPos(0)"},
      {outcome<Mark>, R"(map:1 bin:43726f7373 nil)", "= Cross"},
      {outcome<ContactMatch>, R"(map:1 1 arr:2 "a" "b")", "= LinkPair(\"a\", \"b\")"},
      {outcome<ContactMatch>, R"(map:1 3 arr:2 "a" "b")",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {outcome<ContactMatch>, R"(map:1 "SubtreePair" arr:1 "a")",
       "invalid length 1, expected tuple variant ContactMatch::SubtreePair with 2 elements"},
      {outcome<ContactMatch>, R"("GeomPair")",
       "invalid type: unit variant, expected tuple variant"},
      // Keyed tables: the later duplicate wins; an array is refused.
      {outcome<AssetSpecs>, R"(map:1 "materials" map:2 "m" arr:1 "x" "m" arr:1 "y")",
       "= name: \"y\""},
      {outcome<AssetSpecs>, R"(map:1 "materials" arr:0)", "invalid type: sequence, expected a map"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const std::string got = row.read(msgpack_bytes(row.bytes));
    const std::string_view expect = row.expect;
    if (!expect.starts_with("= ")) {
      EXPECT_EQ(got, expect);
      continue;
    }
    ASSERT_TRUE(got.starts_with("= ")) << got;
    std::string_view pieces = expect.substr(2);
    while (!pieces.empty()) {
      const std::size_t bar = pieces.find('|');
      const std::string_view piece = pieces.substr(0, bar);
      EXPECT_NE(got.find(piece), std::string::npos) << "missing `" << piece << "` in " << got;
      pieces = bar == std::string_view::npos ? std::string_view{} : pieces.substr(bar + 1);
    }
  }
}

TEST(MsgpackRules, PackedBuffersDecodeBitForBit) {
  // A NaN with a payload, a negative zero, the smallest subnormal and an
  // index with its high byte set survive the packed form unchanged.
  const std::uint32_t bits[] = {0x7fc01234u, 0x80000000u, 0x00000001u};
  Bytes packed;
  for (std::uint32_t u : bits)
    for (int i = 0; i < 4; ++i) packed.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  auto vertices = deserialize_vec_bytes<Vec3f>(packed);
  ASSERT_TRUE(vertices);
  ASSERT_EQ(vertices->size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>((*vertices)[0][i]), bits[i]);
  auto indices = deserialize_vec_bytes<Vec3u>(packed);
  ASSERT_TRUE(indices);
  EXPECT_EQ((*indices)[0], (Vec3u{{0x7fc01234u, 0x80000000u, 1u}}));
  EXPECT_EQ(deserialize_vec_bytes<Vec2f>(Bytes(4)).error(),
            "invalid byte length 4 for Vec2 array (must be multiple of 8)");
  EXPECT_TRUE(deserialize_vec_bytes<Vec4f>({})->empty());
}

// A World holding a chain of `links` links: the world map is level 1, the
// hierarchy 2, bodies 3, the body 4 and link k sits at level 3 + 2k, its
// children array one deeper. `innermost` is spliced into the last link's map
// (one more entry).
Bytes link_chain(int links, const char* innermost = nullptr) {
  std::string doc = R"(map:1 "hierarchy" map:1 "bodies" arr:1 map:1 "link" )";
  for (int k = 1; k < links; ++k) doc += R"(map:1 "children" arr:1 )";
  doc += innermost ? std::string("map:1 ") + innermost : "map:0";
  return msgpack_bytes(doc);
}

TEST(MsgpackRules, DepthBudgetCountsEveryContainer) {
  // 1023 open containers read; the 1024th fails, wherever it is met.
  EXPECT_EQ(outcome<World>(link_chain(510)).substr(0, 2), "= ");
  EXPECT_EQ(outcome<World>(link_chain(511)), "depth limit exceeded");
  // In link 510 (level 1023): a key or a string value that is an array takes
  // a unit before it is refused; a number reader refuses it without one.
  EXPECT_EQ(outcome<World>(link_chain(510, "arr:0 nil")), "depth limit exceeded");
  EXPECT_EQ(outcome<World>(link_chain(510, R"("name" arr:0)")), "depth limit exceeded");
  EXPECT_EQ(outcome<World>(link_chain(510, R"("gravcomp" arr:0)")),
            "wrong msgpack marker FixArray(0)");
  EXPECT_EQ(outcome<World>(link_chain(510, R"("children" arr:0)")), "depth limit exceeded");
  EXPECT_EQ(outcome<World>(link_chain(509, R"("name" arr:0)")),
            "invalid type: sequence, expected a string");
  EXPECT_EQ(outcome<World>(link_chain(509, R"("inertial" map:1 arr:0 nil)")),
            "invalid type: sequence, expected field identifier");
  // Byte strings and the one-entry map of a variant take no unit.
  EXPECT_EQ(outcome<World>(link_chain(510, R"("local_translation" bin:010203)")).substr(0, 2),
            "= ");

  // Skipped values: an unknown world key holding nested arrays.
  auto skipped = [](int arrays, const char* inside) {
    std::string doc = R"(map:1 "x" )";
    for (int i = 0; i < arrays; ++i) doc += "arr:1 ";
    return msgpack_bytes(doc + inside);
  };
  EXPECT_EQ(outcome<World>(skipped(1022, "nil")).substr(0, 2), "= ");
  EXPECT_EQ(outcome<World>(skipped(1023, "nil")), "depth limit exceeded");
  EXPECT_EQ(outcome<World>(skipped(1021, "raw:d40100")).substr(0, 2), "= ");
  EXPECT_EQ(outcome<World>(skipped(1022, "raw:d40100")), "depth limit exceeded");
  EXPECT_EQ(outcome<World>(skipped(1000, "raw:c1")), "wrong msgpack marker Reserved");
}
