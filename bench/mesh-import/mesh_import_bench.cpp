// Importing a generated 1M-triangle mesh from memory: binary STL (about
// 50 MB) through our reader and, as a reference point, through assimp's STL
// importer on the same bytes; then the same mesh as OBJ text and as GLB.
// Goal: binary STL above 500 MB/s. Each run prints a vertex checksum so
// the readers can be seen to agree.
#include <benchmark/benchmark.h>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#include <cstdio>

#include "common-compiler/mesh/import.h"
#include "common-compiler/testing/mesh_fixtures.h"

namespace {

namespace fx = mesh_fixtures;

// 2 * 1000 * (501 - 1) = 1,000,000 triangles.
const fx::Mesh& big_mesh() {
  static const fx::Mesh m = fx::sphere(1000, 501);
  return m;
}

double checksum(const brevant_scene_descriptor::MeshData& m) {
  double s = 0;
  for (const auto& v : m.vertices) s += double(v[0]) + 2.0 * v[1] + 3.0 * v[2];
  return s;
}

void run_import(benchmark::State& state, const std::vector<std::uint8_t>& bytes, const char* path) {
  double sum = 0;
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto model = common_compiler::import_mesh_file(bytes, path);
    if (!model) {
      state.SkipWithError(model.error().text().c_str());
      return;
    }
    const auto& mesh = model->meshes.begin()->second.mesh;
    triangles = mesh.triangles->size();
    sum = checksum(mesh);
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
  state.counters["triangles/s"] =
      benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate);
  std::fprintf(stderr, "%s: %zu triangles, vertex checksum %.6e\n", path, triangles, sum);
}

void BM_StlBinary(benchmark::State& state) {
  static const auto bytes = fx::binary_stl(big_mesh());
  run_import(state, bytes, "big.stl");
}

void BM_StlBinaryAssimp(benchmark::State& state) {
  static const auto bytes = fx::binary_stl(big_mesh());
  double sum = 0;
  unsigned triangles = 0;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "stl");
    if (scene == nullptr || scene->mNumMeshes == 0) {
      state.SkipWithError(importer.GetErrorString());
      return;
    }
    const aiMesh* m = scene->mMeshes[0];
    triangles = m->mNumFaces;
    sum = 0;
    for (unsigned i = 0; i < m->mNumVertices; ++i)
      sum += double(m->mVertices[i].x) + 2.0 * m->mVertices[i].y + 3.0 * m->mVertices[i].z;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
  state.counters["triangles/s"] =
      benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate);
  std::fprintf(stderr, "assimp big.stl: %u triangles, vertex checksum %.6e\n", triangles, sum);
}

void BM_Obj(benchmark::State& state) {
  static const std::string text = fx::obj({{"big", big_mesh()}});
  static const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  run_import(state, bytes, "big.obj");
}

void BM_Glb(benchmark::State& state) {
  static const auto bytes = fx::gltf(big_mesh(), fx::GltfForm::Glb).bytes;
  run_import(state, bytes, "big.glb");
}

BENCHMARK(BM_StlBinary)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StlBinaryAssimp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Obj)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Glb)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
