// Sizes declared by a file never turn into allocations the file cannot back.
// This binary replaces the global operator new to record the largest request
// made while a check runs.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "common-compiler/mesh/import.h"
#include "common-compiler/testing/mesh_fixtures.h"

namespace {
std::atomic<bool> g_watch{false};
std::atomic<std::size_t> g_largest{0};

// Out of line so that the compiler does not see free() meet a pointer from
// operator new and warn of a mismatch (-Wmismatched-new-delete): both sides
// here are malloc's.
[[gnu::noinline]] void release(void* p) noexcept {
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (g_watch.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load();
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}

namespace {

using namespace common_compiler;
namespace fx = mesh_fixtures;

std::size_t largest_allocation(const std::vector<std::uint8_t>& bytes, const char* path,
                               std::string* error) {
  g_largest = 0;
  g_watch = true;
  auto r = import_mesh_file(bytes, path);
  g_watch = false;
  if (!r) *error = r.error().text();
  return g_largest;
}

TEST(LargeAllocation, DeclaredCountsAreCheckedAgainstTheBytes) {
  std::vector<std::uint8_t> stl(100, 0);
  const std::uint32_t facets = 1000000000;
  std::memcpy(stl.data() + 80, &facets, 4);

  const fx::Mesh cube = fx::cube({1, 1, 1});
  const auto meshopt = fx::gltf(cube, fx::GltfForm::GlbMeshopt).bytes;
  auto parts = split_glb(meshopt);
  std::string json(parts->json);
  const auto at = json.find("\"count\":24");
  json.replace(at, 10, "\"count\":1000000000");
  const auto huge_view = write_glb(json, *parts->bin);

  std::string dae = fx::collada(cube, "m", {1, 0, 0, 1});
  dae.replace(dae.find("count=\"72\""), 10, "count=\"999999\"");

  struct Case {
    const char* path;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"big.stl", stl, "failed to fill whole buffer"},
      {"big.glb", huge_view, "cannot decode from"},
      {"big.dae", {dae.begin(), dae.end()}, "exceed"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::size_t largest = largest_allocation(c.bytes, c.path, &error);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
    EXPECT_LT(largest, 1u << 20) << c.path;
  }
}

}  // namespace
