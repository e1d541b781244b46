#pragma once
// The shapes with large data, each kind in a storage of its own, handed out
// by generational ShapeId. Built once per model while it is compiled,
// read-only afterwards: any number of threads may query it, nothing is locked.
//
// Storages are slabs: a removed shape's slot gets a new generation when it is
// reused, so a stale id never resolves. Code that knows which storage it needs
// looks it up by key and reads the slab directly (`storage<T>()`); everything
// else goes through the ShapeStorage interface.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "collision/phys-geom/height_field.h"
#include "collision/phys-geom/hull_wide.h"
#include "collision/phys-geom/narrow_shape.h"
#include "collision/phys-geom/sdf.h"
#include "vslab/slab.h"

namespace phys_geom {

inline constexpr std::uint32_t kConvexHullStorageKey = 0x621fad2a;
inline constexpr std::uint32_t kSdfStorageKey = 0x5df50001;
inline constexpr std::uint32_t kHeightFieldStorageKey = 0xa92af226;

class ShapeStorage {
 public:
  virtual ~ShapeStorage() = default;
  virtual std::unique_ptr<ShapeStorage> clone_box() const = 0;
  virtual Aabb3 local_aabb(ShapeId id) const = 0;
  virtual std::array<float, 2> bounding_radii(ShapeId id) const = 0;
  // Ray in the shape's local frame.
  virtual std::optional<RayHit> raycast(ShapeId id, const Ray& ray, float max_toi,
                                        bool exclude_inside) const = 0;
  // 0 outside, 1 inside, 2 on the surface.
  virtual std::uint8_t classify_point(ShapeId id, const Vec3f& p, float tolerance) const = 0;
  virtual float project_point(ShapeId id, const Vec3f& p) const = 0;
  virtual float volume(ShapeId id) const = 0;
};

// One slab of shapes behind the storage interface. Every operation resolves
// the id first; a stale or foreign id is a fatal error.
template <class Shape>
class SlabStorage : public ShapeStorage {
 public:
  ShapeId insert(Shape shape) { return ShapeId{slab_.insert(std::move(shape)).value}; }
  std::optional<Shape> remove(ShapeId id) { return slab_.remove(vslab::Key{id.value}); }
  const Shape* get(ShapeId id) const { return slab_.get(vslab::Key{id.value}); }
  std::size_t len() const { return slab_.len(); }
  const vslab::Slab<Shape>& slab() const { return slab_; }

 protected:
  const Shape& resolve(ShapeId id) const {
    const Shape* s = get(id);
    if (s == nullptr) kavel_utils::fatal("invalid shape id");
    return *s;
  }
  vslab::Slab<Shape> slab_;
};

class ConvexHullStorage final : public SlabStorage<ConvexHullWide> {
 public:
  std::unique_ptr<ShapeStorage> clone_box() const override;
  Aabb3 local_aabb(ShapeId id) const override;
  std::array<float, 2> bounding_radii(ShapeId id) const override;
  std::optional<RayHit> raycast(ShapeId id, const Ray& ray, float max_toi,
                                bool exclude_inside) const override;
  std::uint8_t classify_point(ShapeId id, const Vec3f& p, float tolerance) const override;
  float project_point(ShapeId id, const Vec3f& p) const override;
  float volume(ShapeId id) const override;
};

class SdfStorage final : public SlabStorage<SdfShape> {
 public:
  std::unique_ptr<ShapeStorage> clone_box() const override;
  Aabb3 local_aabb(ShapeId id) const override;
  std::array<float, 2> bounding_radii(ShapeId id) const override;
  std::optional<RayHit> raycast(ShapeId id, const Ray& ray, float max_toi,
                                bool exclude_inside) const override;
  std::uint8_t classify_point(ShapeId id, const Vec3f& p, float tolerance) const override;
  float project_point(ShapeId id, const Vec3f& p) const override;
  float volume(ShapeId id) const override;
};

class HeightFieldStorage final : public SlabStorage<HeightField> {
 public:
  std::unique_ptr<ShapeStorage> clone_box() const override;
  Aabb3 local_aabb(ShapeId id) const override;
  std::array<float, 2> bounding_radii(ShapeId id) const override;
  std::optional<RayHit> raycast(ShapeId id, const Ray& ray, float max_toi,
                                bool exclude_inside) const override;
  std::uint8_t classify_point(ShapeId id, const Vec3f& p, float tolerance) const override;
  float project_point(ShapeId id, const Vec3f& p) const override;
  float volume(ShapeId id) const override;
};

class ShapeContainer {
 public:
  ShapeContainer() = default;
  ShapeContainer(const ShapeContainer& other);
  ShapeContainer& operator=(const ShapeContainer& other);
  ShapeContainer(ShapeContainer&&) noexcept = default;
  ShapeContainer& operator=(ShapeContainer&&) noexcept = default;

  // Replaces (and releases) a storage already under the key.
  void insert_storage(std::uint32_t key, std::unique_ptr<ShapeStorage> storage);
  ShapeStorage* get(std::uint32_t key);
  const ShapeStorage* get(std::uint32_t key) const;

  // Typed lookup: nullptr when the key is absent; a storage of another type
  // under the key is a fatal error.
  template <class T>
  const T* storage(std::uint32_t key) const {
    const ShapeStorage* s = get(key);
    if (s == nullptr) return nullptr;
    const T* t = dynamic_cast<const T*>(s);
    if (t == nullptr) kavel_utils::fatal("shape storage {:#x} has an unexpected type", key);
    return t;
  }
  template <class T>
  T* storage_mut(std::uint32_t key) {
    return const_cast<T*>(std::as_const(*this).storage<T>(key));
  }

  // The hull behind an id, or nullptr (no storage, stale id); callers name
  // their own fatal error.
  const ConvexHullWide* find_hull(ShapeId id) const;
  const SdfShape* find_sdf(ShapeId id) const;
  const HeightField* find_height_field(ShapeId id) const;

  // Per lane (0 .. count-1) the hull's origin offset (zero when it has none),
  // or its centroid; lanes from count on are zero. A bad id is the fatal
  // error "invalid shape id".
  Vec3Wide convex_hull_lane_offsets(const std::array<ShapeId, 4>& ids, std::size_t count) const;
  Vec3Wide convex_hull_lane_centroids(const std::array<ShapeId, 4>& ids, std::size_t count) const;

 private:
  std::unordered_map<std::uint32_t, std::unique_ptr<ShapeStorage>> storages_;
};

}  // namespace phys_geom
