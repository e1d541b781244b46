// Writes the seeds the text fixtures cannot give: meshes in every form from
// the mesh tests' fixture builders, and usdc crates made from the usda seeds.
//   fuzz-seeds <corpus folder> <usda seed>...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common-compiler/testing/mesh_fixtures.h"
#include "usd-reader/layer.h"
#include "usd-reader/testing/crate_writer.h"

namespace {

namespace fs = std::filesystem;
namespace mf = mesh_fixtures;

void write(const fs::path& folder, const std::string& name, const auto& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz-seeds <corpus folder> <usda seed>...\n");
    return 2;
  }
  const fs::path out = argv[1];
  const mf::Mesh cube = mf::cube({1.0f, 2.0f, 0.5f});
  const mf::Mesh sphere = mf::sphere(6, 5);
  int n = 0;
  for (const mf::Mesh* m : {&cube, &sphere}) {
    const std::string id = std::to_string(n++);
    write(out / "mesh_stl", "binary" + id, mf::binary_stl(*m));
    write(out / "mesh_stl", "ascii" + id, mf::ascii_stl(*m));
    write(out / "mesh_obj", "obj" + id, mf::obj({{"part", *m}}, n == 1 ? 0 : 1));
    write(out / "mesh_dae", "dae" + id, mf::collada(*m, "paint", {0.2f, 0.4f, 0.6f, 1.0f}));
    write(out / "mesh_gltf", "gltf" + id, mf::gltf(*m, mf::GltfForm::DataUri).bytes);
    write(out / "mesh_glb", "glb" + id, mf::gltf(*m, mf::GltfForm::Glb).bytes);
    write(out / "mesh_glb", "meshopt" + id, mf::gltf(*m, mf::GltfForm::GlbMeshopt).bytes);
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto layer = usd_reader::parse_usda(text, fs::path(argv[i]).filename().string());
    if (!layer) continue;
    write(out / "usdc", fs::path(argv[i]).filename().string(),
          usd_reader::testing::write_usdc(**layer));
  }
  return 0;
}
