#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavel-log/log.h"
#include "kavel-utils/fatal.h"
#include "kavelune-sdf-cooking/sdf_octree.h"
#include "kavelune-sdf-cooking/triangle_box.h"
#include "kavelune-sdf-cooking/triangle_bvh.h"

namespace kavelune_sdf_cooking {

namespace {

using morton_octree::Box3;
using morton_octree::ChildIndices;
using morton_octree::MortonKey;
using phys_geom::Aabb3;

template <class T>
using Result = std::expected<T, SdfBuildError>;

// Signed distances by the exact bits of the point's coordinates: only
// bit-identical points share an entry (0.0 and -0.0 differ). Open addressing
// with linear probing, at most half full: one lookup per corner of every
// cell, most of them hits.
class DistanceCache {
 public:
  DistanceCache() : slots_(std::size_t{1} << 16) {}

  // The slot for the point; `fresh` when it was just made (value unset).
  float& slot(const Vec3f& p, bool& fresh) {
    const Key k{std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
                std::bit_cast<std::uint32_t>(p[2])};
    if (2 * (count_ + 1) > slots_.size()) grow();
    Slot& s = find(k);
    fresh = !s.used;
    if (fresh) {
      s = {k, 0.0f, true};
      ++count_;
    }
    return s.value;
  }

 private:
  struct Key {
    std::uint32_t x, y, z;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Slot {
    Key key{};
    float value = 0;
    bool used = false;
  };
  static std::size_t hash(const Key& k) {
    std::uint64_t h = (std::uint64_t{k.x} << 32 | k.y) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + std::uint64_t{k.z} * 0xC2B2AE3D27D4EB4Full;
    h *= 0x165667B19E3779F9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  Slot& find(const Key& k) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      if (!slots_[i].used || slots_[i].key == k) return slots_[i];
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.used) find(s.key) = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The BVH positions of the triangles overlapping a cell, in the order
// inherited from its parent (ascending from the root).
struct OverlapEntry {
  std::vector<std::uint32_t> triangles;
  bool overlaps = false;
};

Aabb3 to_aabb(const Box3& b) {
  return {b.min, b.max};
}

class SdfBuildContext {
 public:
  SdfBuildContext(const TriangleBvh& bvh, const Box3& root, SdfBuildStats& stats)
      : bvh_(bvh), root_(root), stats_(stats) {}

  float signed_distance(const Vec3f& p) {
    bool fresh = false;
    float& d = distances_.slot(p, fresh);
    if (fresh) {
      ++stats_.distance_evaluations;
      d = bvh_.signed_distance(p);
    }
    return d;
  }

  SdfCorners sample_corners(const Aabb3& box) {
    SdfCorners out;
    for (std::size_t i = 0; i < 8; ++i) {
      out[i] =
          signed_distance({(i & 4) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                           (i & 1) ? box.max[2] : box.min[2]});
    }
    return out;
  }

  bool overlaps(std::uint32_t triangle, const Aabb3& box) {
    ++stats_.overlap_tests;
    return triangle_overlaps_box(bvh_.triangles()[triangle], box);
  }

  // The candidates of `list` that overlap the box, in order.
  OverlapEntry filter(const std::vector<std::uint32_t>& list, const Aabb3& box) {
    OverlapEntry e;
    for (const std::uint32_t t : list) {
      if (overlaps(t, box)) e.triangles.push_back(t);
    }
    e.overlaps = !e.triangles.empty();
    return e;
  }

  void store_root_entry(const Aabb3& root_box) {
    std::vector<std::uint32_t> all(bvh_.triangles().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i);
    overlap_[MortonKey::root()] = filter(all, root_box);
  }

  const OverlapEntry& overlap(const MortonKey& key, const Aabb3& cell) {
    if (const auto it = overlap_.find(key); it != overlap_.end()) return it->second;
    std::vector<std::uint32_t> candidates;
    if (key.depth == 0) {
      if (key.prefix != 0) kavel_utils::fatal("non-root Morton key should have a parent");
      candidates.resize(bvh_.triangles().size());
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        candidates[i] = static_cast<std::uint32_t>(i);
      }
    } else {
      const MortonKey parent{key.prefix >> 3, static_cast<std::uint8_t>(key.depth - 1)};
      const auto parent_cell = MortonKey::cell_bounds(root_, kSdfMaxDepth, parent);
      if (!parent_cell)
        kavel_utils::fatal("parent Morton key should be valid in the current octree");
      candidates = overlap(parent, to_aabb(*parent_cell)).triangles;
    }
    overlap_[key] = filter(candidates, cell);
    const auto it = overlap_.find(key);
    if (it == overlap_.end())
      kavel_utils::fatal("SDF triangle overlap cache should exist after lookup");
    return it->second;
  }

  // Replaces leaf j by its eight children, each with its overlap entry and
  // corner distances; refinement and balancing both split this way.
  Result<ChildIndices> split(SdfOctree& octree, std::size_t j) {
    if (j >= octree.leaves().size()) {
      return std::unexpected(SdfBuildError(
          morton_octree::MortonOctreeError::leaf_index_out_of_bounds(j, octree.leaves().size())));
    }
    const MortonKey key = octree.leaves()[j].key;
    const auto cell = MortonKey::cell_bounds(root_, kSdfMaxDepth, key);
    if (!cell) return std::unexpected(SdfBuildError(cell.error()));
    const std::vector<std::uint32_t> parent = overlap(key, to_aabb(*cell)).triangles;
    auto children = octree.split_leaf(j, [&](const MortonKey& child) {
      const auto child_cell = MortonKey::cell_bounds(root_, kSdfMaxDepth, child);
      if (!child_cell) kavel_utils::fatal("builder produces valid child Morton keys");
      const Aabb3 box = to_aabb(*child_cell);
      overlap_[child] = filter(parent, box);
      return sample_corners(box);
    });
    if (!children) return std::unexpected(SdfBuildError(children.error()));
    return *children;
  }

 private:
  const TriangleBvh& bvh_;
  Box3 root_;
  SdfBuildStats& stats_;
  DistanceCache distances_;
  std::unordered_map<MortonKey, OverlapEntry, morton_octree::MortonKeyHash> overlap_;
};

struct UsableTriangles {
  std::vector<Triangle> triangles;
  std::uint64_t degenerate = 0;
  std::vector<std::uint64_t> samples;  // first degenerate ordinals
};

// Reads, checks and sorts the triangles in mesh order (the first failure
// ends the read).
Result<UsableTriangles> read_triangles(const SdfMeshView& mesh, std::span<const Vec3f> v) {
  UsableTriangles out;
  auto take = [&](std::uint64_t t, const Vec3f& a, const Vec3f& b, const Vec3f& c) -> Result<void> {
    for (const Vec3f* p : {&a, &b, &c}) {
      for (float x : *p) {
        if (!std::isfinite(x)) return std::unexpected(SdfBuildError::non_finite_vertex(t));
      }
    }
    const float area = 0.5f * std::sqrt(length_sq(cross(sub(b, a), sub(c, a))));
    if (area <= kDegenerateAreaEpsilon) {
      ++out.degenerate;
      if (out.samples.size() < kDegenerateSampleLimit) out.samples.push_back(t);
    } else {
      out.triangles.push_back({a, b, c});
    }
    return {};
  };
  const std::uint64_t n = v.size();
  if (!mesh.triangles) {
    if (n < 3) return std::unexpected(SdfBuildError::no_triangles());
    for (std::uint64_t t = 0; t < n / 3; ++t) {
      if (auto ok = take(t, v[3 * t], v[3 * t + 1], v[3 * t + 2]); !ok) {
        return std::unexpected(ok.error());
      }
    }
    return out;
  }
  if (mesh.triangles->empty()) return std::unexpected(SdfBuildError::no_triangles());
  for (std::uint64_t t = 0; t < mesh.triangles->size(); ++t) {
    const auto& tri = (*mesh.triangles)[t];
    for (const std::uint32_t i : tri) {
      if (i >= n) return std::unexpected(SdfBuildError::vertex_index_out_of_range(t, i, n));
    }
    if (auto ok = take(t, v[tri[0]], v[tri[1]], v[tri[2]]); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return out;
}

void warn_degenerate(std::string_view name, const UsableTriangles& u) {
  const std::string samples = fmt::format("[{}]", fmt::join(u.samples, ", "));
  if (!name.empty()) {
    KAVEL_WARN("kavelune_sdf_cooking::builder",
               "SDF mesh '{}' skipped {} degenerate triangles during SDF build; sample triangle "
               "indices: {}",
               name, u.degenerate, samples);
  } else {
    KAVEL_WARN("kavelune_sdf_cooking::builder",
               "SDF mesh skipped {} degenerate triangles during SDF build; sample triangle "
               "indices: {}",
               u.degenerate, samples);
  }
}

}  // namespace

std::expected<CookedSdfOctree, SdfBuildError> build_sdf_octree(
    const SdfMeshView& mesh, std::optional<std::array<float, 3>> mesh_scale) {
  SdfBuildStats stats;
  return build_sdf_octree(mesh, mesh_scale, stats);
}

std::expected<CookedSdfOctree, SdfBuildError> build_sdf_octree(
    const SdfMeshView& mesh, std::optional<std::array<float, 3>> mesh_scale, SdfBuildStats& stats) {
  if (mesh.vertices.empty()) return std::unexpected(SdfBuildError::no_vertices());
  std::vector<Vec3f> vertices(mesh.vertices.begin(), mesh.vertices.end());
  if (mesh_scale) {
    for (Vec3f& v : vertices)
      v = {v[0] * (*mesh_scale)[0], v[1] * (*mesh_scale)[1], v[2] * (*mesh_scale)[2]};
  }

  auto usable = read_triangles(mesh, vertices);
  if (!usable) return std::unexpected(usable.error());
  if (usable->degenerate > 0) warn_degenerate(mesh.name, *usable);
  if (usable->triangles.empty()) {
    if (usable->samples.empty()) return std::unexpected(SdfBuildError::no_triangles());
    return std::unexpected(SdfBuildError::degenerate_triangle(usable->samples.front()));
  }
  const TriangleBvh bvh = TriangleBvh::build(std::move(usable->triangles));

  // Every vertex counts, used by a triangle or not.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Aabb3 mesh_bound{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  for (const Vec3f& v : vertices) {
    for (int i = 0; i < 3; ++i) {
      mesh_bound.min[i] = std::min(mesh_bound.min[i], v[i]);
      mesh_bound.max[i] = std::max(mesh_bound.max[i], v[i]);
    }
  }
  Box3 root;
  for (int i = 0; i < 3; ++i) {
    const float extent = mesh_bound.max[i] - mesh_bound.min[i];
    if (!(extent > 0 && extent <= std::numeric_limits<float>::max())) {
      return std::unexpected(SdfBuildError::degenerate_mesh_bound());
    }
    const float margin = extent * kSdfBoundMargin;
    root.min[i] = mesh_bound.min[i] - margin;
    root.max[i] = mesh_bound.max[i] + margin;
    // A mesh spanning nearly the whole float range has a finite extent but
    // a root box too wide to divide into cells; refused here rather than
    // cooked into non-finite corners.
    if (!std::isfinite(root.max[i] - root.min[i])) {
      return std::unexpected(
          SdfBuildError(morton_octree::MortonOctreeError::degenerate_root_bound()));
    }
  }

  SdfBuildContext ctx(bvh, root, stats);
  const Aabb3 root_box = to_aabb(root);
  ctx.store_root_entry(root_box);
  auto created = SdfOctree::create(root, kSdfMaxDepth, ctx.sample_corners(root_box));
  if (!created) return std::unexpected(SdfBuildError(created.error()));
  SdfOctree octree = std::move(*created);

  // Depth first: a split leaf's first child takes its place and is looked at
  // next, so the leaves stay in Morton order.
  for (std::size_t j = 0; j < octree.leaves().size();) {
    const MortonKey key = octree.leaves()[j].key;
    const auto cell = MortonKey::cell_bounds(root, kSdfMaxDepth, key);
    if (!cell) return std::unexpected(SdfBuildError(cell.error()));
    if (key.depth >= kSdfMaxDepth || !ctx.overlap(key, to_aabb(*cell)).overlaps) {
      ++j;
      continue;
    }
    if (auto r = ctx.split(octree, j); !r) return std::unexpected(r.error());
  }

  auto balanced = octree.balance(kBalanceLevelDifference,
                                 [&](SdfOctree& o, std::size_t j) { return ctx.split(o, j); });
  if (!balanced) return std::unexpected(balanced.error());

  auto done = SdfOctree::from_leaves(root, kSdfMaxDepth, std::move(octree).take_leaves());
  if (!done) return std::unexpected(SdfBuildError(done.error()));
  return CookedSdfOctree{std::move(*done), mesh_bound};
}

}  // namespace kavelune_sdf_cooking
