// Broken mesh files of every route end in an error, never a crash: a table
// of known breakages, then seeded truncations and byte flips of good files.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common-compiler/mesh/import.h"
#include "common-compiler/testing/mesh_fixtures.h"

namespace {

using namespace common_compiler;
namespace fx = mesh_fixtures;

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(MalformedMeshFiles, EachRouteRefusesWithItsError) {
  const fx::Mesh cube = fx::cube({1, 1, 1});
  auto stl = fx::binary_stl(cube);
  stl.resize(stl.size() - 7);
  std::vector<std::uint8_t> headed_solid = fx::binary_stl(cube);
  std::memcpy(headed_solid.data(), "solid x\n", 8);  // a first line that reads as text
  const auto gltf_bytes = fx::gltf(cube, fx::GltfForm::DataUri).bytes;
  const std::string gltf(gltf_bytes.begin(), gltf_bytes.end());
  auto glb = fx::gltf(cube, fx::GltfForm::Glb).bytes;
  glb.resize(glb.size() - 16);  // the BIN chunk now claims more than is left
  const auto meshopt = fx::gltf(cube, fx::GltfForm::GlbMeshopt).bytes;
  auto meshopt_json = split_glb(meshopt)->json;
  std::string huge(meshopt_json);
  huge = replaced(huge, "\"count\":24", "\"count\":137438953472");  // 2^37 x 8: 2^40 bytes
  struct Case {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {"t.stl", stl, "failed to fill whole buffer"},
      {"h.stl", headed_solid, "stream did not contain valid UTF-8"},
      {"n.stl", bytes_of(replaced(fx::ascii_stl(cube), "vertex -0.5", "vertex nan")),
       "expected finite f32, got nan which is Nan"},
      {"f.obj", bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n"), "out of bounds"},
      {"c.dae", bytes_of(fx::collada(cube, "m", {1.5f, 0, 0, 1})), "\"c.dae\": Color must be"},
      {"i.gltf", bytes_of(replaced(gltf, "\"count\":36", "\"count\":35")),
       "at file i.gltf mesh 0 primitive 0"},
      {"b.gltf", bytes_of(replaced(gltf, "base64,", "base64, ")), "at file b.gltf"},
      {"s.glb", glb, "invalid GLB while probing meshopt: <"},
      {"stride.glb",
       write_glb(replaced(std::string(meshopt_json), "\"byteStride\":12,\"count\"",
                          "\"byteStride\":3,\"count\""),
                 split_glb(meshopt)->bin.value()),
       "bufferView[0]: meshopt byteStride 3"},
      {"huge.glb", write_glb(huge, split_glb(meshopt)->bin.value()), "cannot decode from"},
  };
  for (const Case& c : cases) {
    auto r = import_mesh_file(c.bytes, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_FALSE(r.error().text().empty());
    EXPECT_NE(r.error().text().find(c.contains), std::string::npos)
        << c.path << ": " << r.error().text();
  }
}

// Every outcome is an error or a model whose indices stay within its
// vertices and whose attributes number them.
void expect_error_or_sound(const ImportResult& r, const std::string& what) {
  if (!r) {
    EXPECT_FALSE(r.error().text().empty()) << what;
    return;
  }
  for (const auto& [key, m] : r->meshes) {
    const std::size_t nv = m.mesh.vertices.size();
    if (m.mesh.triangles) {
      for (const auto& t : *m.mesh.triangles)
        for (auto i : t.c) ASSERT_LT(i, nv) << what;
    }
    if (m.mesh.normal) {
      EXPECT_EQ(m.mesh.normal->size(), nv) << what;
    }
  }
}

TEST(MalformedMeshFiles, SeededTruncationsAndByteFlips) {
  const fx::Mesh mesh = fx::sphere(6, 4);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> fixtures = {
      {"f.stl", fx::binary_stl(mesh)},
      {"f.STL", bytes_of(fx::ascii_stl(mesh))},
      {"f.obj", bytes_of(fx::obj({{"a", mesh}, {"b", fx::cube({1, 2, 3})}}))},
      {"f.dae", bytes_of(fx::collada(mesh, "m", {0.2f, 0.4f, 0.6f, 1}))},
      {"f.gltf", fx::gltf(mesh, fx::GltfForm::DataUri).bytes},
      {"f.glb", fx::gltf(mesh, fx::GltfForm::Glb).bytes},
      {"g.glb", fx::gltf(mesh, fx::GltfForm::GlbMeshopt).bytes},
  };
  std::mt19937 rng(20261218);
  for (const auto& [path, good] : fixtures) {
    ASSERT_TRUE(import_mesh_file(good, path)) << path;
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> b = good;
      if (round % 3 == 0) {
        b.resize(std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng));
      } else {
        const int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; ++k) {
          b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] ^=
              std::uint8_t(1u << (rng() % 8));
        }
      }
      expect_error_or_sound(import_mesh_file(b, path), path + " round " + std::to_string(round));
    }
  }
}

}  // namespace
