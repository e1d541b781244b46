// One detection pass per pair kind: 4,000 touching pairs of the two kinds,
// half submitted in each order, filing plus testing, in ns per pair. Every
// combination of sphere, cuboid, capsule, cylinder, convex hull, plane,
// ellipsoid, height field (a bumpy terrain, split into triangle pairs) and
// sampled SDF that has a contact rule is a benchmark of its own; the checksum
// of the delivered depths guards against a fast wrong run.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collision/phys-collision/collision_batches.h"
#include "collision/phys-collision/height_field_plugin.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/height_field.h"
#include "collision/phys-geom/shape_container.h"
#include "collision/phys-geom/testing/sampled_sdf.h"

namespace {

using namespace phys_collision;

struct DepthSink : ManifoldSink {
  double depth_sum = 0;
  void convex(std::uint64_t, const ContactManifold& m) override {
    for (std::uint64_t k = 0; k < m.count; ++k) depth_sum += m.contacts[k].depth;
  }
  void concave(std::uint64_t, const ConcaveManifold& m) override {
    for (std::uint64_t k = 0; k < m.count; ++k) depth_sum += m.contacts[k].depth;
  }
};

struct Scene {
  phys_geom::ShapeContainer container;
  std::vector<std::pair<std::string, PairShape>> shapes;
};

const Scene& scene() {
  static const Scene s = [] {
    Scene sc;
    std::vector<phys_geom::Point3d> pts;
    for (int i = 0; i < 8; ++i) {
      pts.push_back({i & 1 ? 0.25 : -0.25, i & 2 ? 0.2 : -0.2, i & 4 ? 0.3 : -0.3});
    }
    const auto hull = phys_geom::ConvexHull::from_points(pts, pts.size(), {});
    const auto tris = phys_geom::ConvexHull::build_faces(*hull);
    auto storage = std::make_unique<phys_geom::ConvexHullStorage>();
    const ShapeHandle id =
        storage->insert(*phys_geom::ConvexHullWide::from_hull(tris.vertices, tris.triangles)).value;
    sc.container.insert_storage(phys_geom::kConvexHullStorageKey, std::move(storage));

    // A bumpy 9 x 9 terrain with cells of 0.25 (x and z in [-1, 1]).
    std::vector<float> heights;
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 9; ++c)
        heights.push_back(0.05f * std::sin(1.3f * c) * std::cos(0.9f * r));
    }
    auto fields = std::make_unique<phys_geom::HeightFieldStorage>();
    const ShapeHandle field =
        fields->insert(*phys_geom::HeightField::from_samples(9, 9, 0.25f, 0.25f, heights)).value;
    sc.container.insert_storage(phys_geom::kHeightFieldStorageKey, std::move(fields));

    // A sampled sphere of radius 0.3 on a depth-3 octree over [-0.5, 0.5]^3.
    auto sdfs = std::make_unique<phys_geom::SdfStorage>();
    const ShapeHandle sdf = sdfs->insert(phys_geom::testing::sampled_sphere(0.3f, 0.5f, 3)).value;
    sc.container.insert_storage(phys_geom::kSdfStorageKey, std::move(sdfs));
    sc.shapes = {{"sphere", PairShape::sphere(0.3f)},
                 {"cuboid", PairShape::cuboid(Vec3f(0.3f, 0.2f, 0.25f))},
                 {"capsule", PairShape::capsule(0.25f, 0.15f)},
                 {"cylinder", PairShape::cylinder(0.25f, 0.2f)},
                 {"hull", PairShape::convex_hull(id)},
                 {"plane", PairShape::plane()},
                 {"ellipsoid", PairShape::ellipsoid(Vec3f(0.3f, 0.2f, 0.25f))},
                 {"terrain", PairShape::plugin(kHeightFieldPluginId, field)},
                 {"sdf", PairShape::sdf(sdf)}};
    return sc;
  }();
  return s;
}

void BM_PairKind(benchmark::State& state, PairShape a, PairShape b) {
  const std::size_t n = 4000;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<PairInput> pairs;
  for (std::size_t i = 0; i < n; ++i) {
    Quatf q1(g(rng), g(rng), g(rng), g(rng)), q2(g(rng), g(rng), g(rng), g(rng));
    q1.normalize();
    q2.normalize();
    const Vec3f t = Vec3f(u(rng), u(rng), u(rng)).normalized() * 0.45f;
    if (i % 2 == 0)
      pairs.push_back({a, b, t, q1, q2});
    else
      pairs.push_back({b, a, -t, q2, q1});
  }
  const ShapeContainer* c = &scene().container;
  CollisionBatches batches;
  batches.insert_plugin(std::make_unique<HeightFieldPlugin>());
  DepthSink sink;
  for (auto _ : state) {
    batches.clear();
    for (std::size_t i = 0; i < n; ++i) batches.add_pair(i, pairs[i], c, 0.01f);
    batches.run(c, sink);
  }
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["depth_checksum"] = sink.depth_sum / static_cast<double>(state.iterations());
}

const int kRegistered = [] {
  const auto& shapes = scene().shapes;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (std::size_t j = i; j < shapes.size(); ++j) {
      const ShapeKind ki = shapes[i].second.kind, kj = shapes[j].second.kind;
      // A terrain meets every convex kind but the plane and SDFs.
      auto terrain_partner = [](ShapeKind k) {
        return k != ShapeKind::Plugin && k != ShapeKind::InfinitePlane && k != ShapeKind::Sdf;
      };
      if (ki == ShapeKind::Plugin || kj == ShapeKind::Plugin) {
        if (!terrain_partner(ki == ShapeKind::Plugin ? kj : ki)) continue;
      } else if (route_pair(ki, kj).list < 0) {
        continue;
      }
      benchmark::RegisterBenchmark(("BM_Pair/" + shapes[i].first + "-" + shapes[j].first).c_str(),
                                   BM_PairKind, shapes[i].second, shapes[j].second)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return 0;
}();

}  // namespace
