#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "coacd-c-interface/coacd.h"
#include "coacd-c-interface/driver.h"
#include "convex-decomposer/testing/shapes.h"

namespace {

struct FlatMesh {
  std::vector<double> v;
  std::vector<int> t;
  CoACD_MeshData data() { return {v.data(), v.size() / 3, t.data(), t.size() / 3}; }
};

FlatMesh flat(const convex_decomposer::TriMesh& m) {
  FlatMesh f;
  for (const auto& p : m.vertices) f.v.insert(f.v.end(), p.begin(), p.end());
  for (const auto& t : m.triangles) f.t.insert(f.t.end(), t.begin(), t.end());
  return f;
}

convex_decomposer::TriMesh box(double sx, double sy, double sz) {
  convex_decomposer::TriMesh m;
  for (int k = 0; k < 8; ++k)
    m.vertices.push_back({(k & 1) ? sx : 0, (k & 2) ? sy : 0, (k & 4) ? sz : 0});
  m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return m;
}

struct Args {
  double threshold = 0.05;
  int max_convex_hull = 64, preprocess = 0, prep = 50, samples = 2000, nodes = 20, iterations = 5,
      depth = 1;
  bool pca = false;
  int apx = 0;
  bool real_metric = false;
};

CoACD_RunResult run(CoACD_MeshData& m, const Args& a) {
  return CoACD_runGuarded(&m, a.threshold, a.max_convex_hull, a.preprocess, a.prep, a.samples,
                          a.nodes, a.iterations, a.depth, a.pca, false, false, 256, false, 0.01,
                          a.apx, 0, a.real_metric);
}

std::string take_message(char* m) {
  std::string s = m ? m : "";
  CoACD_freeErrorMessage(m);
  return s;
}

TEST(CoacdInterface, GuardedRunTurnsThrownErrorsIntoMessages) {
  FlatMesh cube = flat(box(1, 1, 1));
  CoACD_MeshData m = cube.data();
  struct Case {
    Args args;
    const char* message;
  };
  Case cases[] = {
      {{.apx = 2}, "invalid approximation mode 2"},
      {{.threshold = 1.5, .prep = 4}, "CoACD threshold > 1 (should be 0-1)."},
      {{.prep = 1001}, "CoACD prep resolution > 1000, this is probably a bug (should be 30-100)."},
      {{.prep = 4}, "CoACD prep resolution < 5, this is probably a bug (should be 20-100)."},
  };
  for (const Case& c : cases) {
    CoACD_RunResult r = run(m, c.args);
    EXPECT_EQ(r.meshes_ptr, nullptr);
    EXPECT_EQ(r.meshes_count, 0u);
    EXPECT_EQ(take_message(r.error_message), c.message);
  }
  // Untrusted input is checked before it is read.
  FlatMesh bad = cube;
  bad.t[5] = 8;
  CoACD_MeshData b = bad.data();
  EXPECT_EQ(take_message(run(b, {}).error_message),
            "triangle index 8 is out of bounds for 8 vertices");
  CoACD_MeshData nulls{nullptr, 3, nullptr, 0};
  EXPECT_EQ(take_message(run(nulls, {}).error_message),
            "vertices_count > 0 but vertices_ptr is null");
  EXPECT_EQ(take_message(CoACD_runGuarded(nullptr, 0.05, 1, 0, 50, 10, 1, 1, 1, false, false, false,
                                          8, false, 0, 0, 0, false)
                             .error_message),
            "input mesh is null");
  CoACD_freeErrorMessage(nullptr);
  CoACD_freeErrorMessage(const_cast<char*>(coacd_c_interface::kAllocationFailureMessage));
}

TEST(CoacdInterface, LogLevelsAndRealMetricLines) {
  EXPECT_EQ(take_message(CoACD_setLogLevelGuarded("warning")), "");
  EXPECT_EQ(take_message(CoACD_setLogLevelGuarded("err")), "");
  EXPECT_EQ(take_message(CoACD_setLogLevelGuarded("trace")), "invalid log level trace");
  EXPECT_EQ(take_message(CoACD_setLogLevelGuarded("Info")), "invalid log level Info");
  EXPECT_EQ(take_message(CoACD_setLogLevelGuarded(nullptr)), "invalid log level (null)");

  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  sink->set_pattern("%v");
  auto& logger = coacd_c_interface::coacd_logger();
  logger->sinks().push_back(sink);
  EXPECT_EQ(take_message(CoACD_setLogLevelGuarded("info")), "");
  FlatMesh b = flat(box(2, 1, 0.5));
  CoACD_MeshData m = b.data();
  CoACD_RunResult r = run(m, {.threshold = 0.05, .preprocess = 2, .real_metric = true});
  ASSERT_EQ(r.error_message, nullptr);
  CoACD_freeMeshArray({r.meshes_ptr, r.meshes_count});
  logger->sinks().pop_back();
  CoACD_setLogLevel("off");
  std::vector<std::string> lines = sink->last_formatted();
  for (std::string& l : lines)
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  ASSERT_GE(lines.size(), 18u);
  EXPECT_EQ(lines[0], "threshold               0.05");
  EXPECT_EQ(lines[2], "preprocess mode         off");
  EXPECT_EQ(lines[4], "pca                     false");
  EXPECT_EQ(lines[14], "seed                    0");
  EXPECT_EQ(lines[15], "Real metric mode: mesh max length = 200.00 cm");
  EXPECT_EQ(lines[16], "Real metric mode: error threshold = 5.00 cm");
  EXPECT_EQ(lines[17], "Real metric mode: threshold 5.0000 cm (real) -> 0.0400 (normalized)");
}

TEST(CoacdInterface, PartsLieWhereTheMeshLiesWithAndWithoutPca) {
  // An L prism rotated and moved away from the origin.
  convex_decomposer::TriMesh l = test_shapes::l_prism(0.5);
  for (auto& v : l.vertices) {
    const double x = v[0], y = v[1];
    v = {0.8 * x - 0.6 * y + 3, 0.6 * x + 0.8 * y - 2, v[2] + 1};
  }
  FlatMesh f = flat(l);
  CoACD_MeshData m = f.data();
  for (bool pca : {false, true}) {
    CoACD_RunResult r = run(m, {.pca = pca});
    ASSERT_EQ(r.error_message, nullptr);
    ASSERT_GE(r.meshes_count, 2u);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, mlo[3] = {1e9, 1e9, 1e9},
           mhi[3] = {-1e9, -1e9, -1e9};
    for (std::uint64_t k = 0; k < r.meshes_count; ++k)
      for (std::uint64_t i = 0; i < r.meshes_ptr[k].vertices_count; ++i)
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], r.meshes_ptr[k].vertices_ptr[3 * i + a]);
          hi[a] = std::max(hi[a], r.meshes_ptr[k].vertices_ptr[3 * i + a]);
        }
    for (const auto& v : l.vertices)
      for (int a = 0; a < 3; ++a) {
        mlo[a] = std::min(mlo[a], v[a]);
        mhi[a] = std::max(mhi[a], v[a]);
      }
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(lo[a], mlo[a], 1e-6) << "pca " << pca;
      EXPECT_NEAR(hi[a], mhi[a], 1e-6) << "pca " << pca;
    }
    CoACD_freeMeshArray({r.meshes_ptr, r.meshes_count});
  }
}

TEST(CoacdInterface, AnOpenMeshIsRemeshedBeforeDecomposing) {
  convex_decomposer::TriMesh open = test_shapes::l_prism();
  open.triangles.pop_back();
  FlatMesh f = flat(open);
  CoACD_MeshData m = f.data();
  for (int mode : {0, 1}) {  // auto finds it open; on remeshes anyway
    CoACD_RunResult r = run(m, {.preprocess = mode, .prep = 40});
    ASSERT_EQ(r.error_message, nullptr);
    EXPECT_GE(r.meshes_count, 2u) << "mode " << mode;
    CoACD_freeMeshArray({r.meshes_ptr, r.meshes_count});
  }
}

}  // namespace
