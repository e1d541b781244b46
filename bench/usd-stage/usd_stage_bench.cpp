// Opening a generated ~50 MB USD stage: 10,000 prims, most of them meshes,
// with references to one robot layer, as usda text and as its usdc twin.
// Goals: usda parsing above 100 MB/s, and the usdc open at least 5 times
// faster than the usda open. A checksum of prims and points guards against
// a benchmark that reads nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fmt/format.h"
#include "usd-reader/layer.h"
#include "usd-reader/stage.h"
#include "usd-reader/testing/crate_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace usd_reader;

struct Fixture {
  fs::path dir;
  std::string usda_text, usda_path, usdc_path;

  Fixture() {
    dir = fs::temp_directory_path() / fmt::format("usd-stage-bench-{}", ::getpid());
    fs::create_directories(dir);
    std::string robot = R"(#usda 1.0
(
    defaultPrim = "Robot"
)
def Xform "Robot" {
    def Xform "base" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {
        double3 xformOp:translate = (0, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def PhysicsRevoluteJoint "joint" { rel physics:body0 = </Robot/base> }
}
)";
    write("robot.usda", robot);
    write("robot.usdc", testing::write_usdc(**parse_usda(robot, "robot.usda")));
    std::string text = "#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n";
    for (int i = 0; i < 10000; ++i) {
      if (i % 5 == 0) {
        text += fmt::format("    def \"robot{}\" (references = @robot.usda@) {{\n", i);
        text += fmt::format("        double3 xformOp:translate = ({}, 0, 0)\n", i);
        text += "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n    }\n";
        continue;
      }
      text +=
          fmt::format("    def Mesh \"mesh{}\" {{\n        int[] faceVertexCounts = [3, 3]\n", i);
      text += "        int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]\n        point3f[] points = [";
      for (int p = 0; p < 226; ++p)
        text += fmt::format("{}({}.125, {}.5, -{}.25)", p ? ", " : "", i + p, p, p);
      text += "]\n    }\n";
    }
    text += "}\n";
    usda_text = text;
    usda_path = write("scene.usda", text);
    std::string crate_text = text;
    for (std::size_t p = 0; (p = crate_text.find("robot.usda@", p)) != std::string::npos;)
      crate_text.replace(p, 11, "robot.usdc@");
    usdc_path = write("scene.usdc", testing::write_usdc(**parse_usda(crate_text, "scene.usdc")));
  }
  ~Fixture() { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return fs::canonical(dir / name).string();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double checksum(const Stage& s, std::size_t& prims) {
  double sum = 0;
  auto paths = s.traverse();
  prims = paths.size();
  for (auto& p : paths) {
    sum += static_cast<double>(p.size());
    if (auto v = s.attribute_default(p + ".points")) {
      for (double x : v->value.reals()) sum += x;
    }
  }
  return sum;
}

void BM_ParseUsda(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(parse_usda(f.usda_text, "scene.usda"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.usda_text.size()));
}

void BM_ComposeUsda(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(Stage::open(f.usda_path));
}

void BM_ReadUsdcLayer(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(read_layer_file(f.usdc_path));
}

void open_and_traverse(benchmark::State& state, const std::string& path) {
  std::size_t prims = 0;
  double sum = 0;
  for (auto _ : state) {
    auto s = Stage::open(path);
    if (!s) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    sum = checksum(**s, prims);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prims));
  state.counters["prims"] = static_cast<double>(prims);
  state.counters["checksum"] = sum;
}

void BM_OpenTraverseUsda(benchmark::State& state) {
  open_and_traverse(state, fixture().usda_path);
}
void BM_OpenTraverseUsdc(benchmark::State& state) {
  open_and_traverse(state, fixture().usdc_path);
}

}  // namespace

BENCHMARK(BM_ParseUsda)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadUsdcLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComposeUsda)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenTraverseUsda)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenTraverseUsdc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
