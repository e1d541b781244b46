#pragma once
// The hull under construction as a half-edge mesh: polygonal faces bounded by
// closed loops of directed half-edges, each paired with the opposite half-edge
// of the neighbouring face. Faces and half-edges live in generational slabs, so
// a key kept across a removal stops resolving.
//
// Orientation: followed along `next`, a loop runs clockwise seen from outside;
// the normal is the normalised fan sum (H_i - A) x (H_{i-1} - A). The builder
// lists faces the other way round when it emits the hull.
//
// The mesh does not own the points: operations that need coordinates take the
// builder's point array, and vertices are indices into it.

#include <cstdint>
#include <span>
#include <string>

#include "collision/qchull/small_vec.h"
#include "collision/qchull/vec3d.h"
#include "vslab/slab.h"

namespace qchull {

using Point = std::array<double, 3>;
using Points = std::span<const Point>;

struct HalfEdgeKey {
  std::uint64_t value = ~std::uint64_t{0};
  vslab::Key slab_key() const { return vslab::Key{value}; }
  friend bool operator==(HalfEdgeKey, HalfEdgeKey) = default;
};
struct FaceKey {
  std::uint64_t value = ~std::uint64_t{0};
  vslab::Key slab_key() const { return vslab::Key{value}; }
  friend bool operator==(FaceKey, FaceKey) = default;
};
// Debug forms: "HalfEdgeKey(<key>)", "FaceKey(<key>)".
std::string debug_string(HalfEdgeKey k);
std::string debug_string(FaceKey k);

inline constexpr std::uint64_t kUnset = ~std::uint64_t{0};

struct HalfEdge {
  HalfEdgeKey twin;  // unset links hold kUnset
  FaceKey owner_face;
  HalfEdgeKey prev;
  HalfEdgeKey next;
  // Point indices; the builder rejects point sets whose indices need more
  // than 32 bits, which keeps a half-edge slot in one cache line.
  std::uint32_t tail = 0;
  std::uint32_t head = 0;
  bool crossed = false;
  // Set while the half-edge is listed in `edges_to_delete` (membership test
  // without a search; the list is applied at the end of every iteration).
  bool doomed = false;
};

enum class FaceMark : std::uint8_t { Visible = 0, NonConvex = 1, Deleted = 2 };

struct Face {
  // Hot fields first: the visibility tests read normal and centroid.
  Vec3d normal;
  Vec3d centroid;
  HalfEdgeKey edge;
  double double_area = 0;
  SmallVec<std::uint32_t, 8> outside_points;
  double max_outside_distance = 0;
  std::uint32_t vertex_count = 3;
  FaceMark mark = FaceMark::Visible;
  bool visited = false;
};

struct ConnectOutcome {
  bool has_discarded = false;
  FaceKey discarded;
  bool triangle_removed = false;
  bool reset_edge = false;
};

struct AddedTriangle {
  FaceKey face;
  HalfEdgeKey ab, bc, ca;
};
struct AddedCone {
  FaceKey face;
  HalfEdgeKey h1, h2;
};

class HalfEdgeMesh {
 public:
  HalfEdgeMesh() : faces(4), edges(64) {}

  vslab::Slab<Face> faces;
  vslab::Slab<HalfEdge> edges;
  SmallVec<HalfEdgeKey, 32> edges_to_delete;
  SmallVec<FaceKey, 16> discarded_faces;

  // Resolving accessors; a key that does not resolve is the fatal "index not found".
  HalfEdge& edge(HalfEdgeKey k) {
    HalfEdge* e = edges.get(k.slab_key());
    if (e == nullptr) [[unlikely]]
      not_found();
    return *e;
  }
  Face& face(FaceKey k) {
    Face* f = faces.get(k.slab_key());
    if (f == nullptr) [[unlikely]]
      not_found();
    return *f;
  }
  HalfEdge* try_edge(HalfEdgeKey k) { return edges.get(k.slab_key()); }
  Face* try_face(FaceKey k) { return faces.get(k.slab_key()); }
  // Link followers: an unset link is the fatal "<link> must be set".
  HalfEdgeKey twin(HalfEdgeKey k);
  HalfEdgeKey next(HalfEdgeKey k);
  HalfEdgeKey prev(HalfEdgeKey k);
  FaceKey owner(HalfEdgeKey k);

  AddedTriangle add_triangle(Points pts, std::size_t a, std::size_t b, std::size_t c);
  AddedCone add_cone_face(Points pts, std::size_t eye, HalfEdgeKey horizon);
  // The twin of e and the twin's owner face ("edge must exist" when e is stale).
  std::pair<HalfEdgeKey, FaceKey> opposite_face(HalfEdgeKey e);
  double opposite_face_distance(HalfEdgeKey e);
  void update_geometry(FaceKey f, Points pts);
  // Merges the face across e into f; false when a loop walk does not close.
  bool absorb_neighbour(FaceKey f, HalfEdgeKey e, Points pts);
  ConnectOutcome connect_half_edges(FaceKey f, HalfEdgeKey& before, HalfEdgeKey& after);

  void mark_for_deletion(HalfEdgeKey k);
  // Removes the discarded faces and the listed half-edges; stale keys skipped.
  void remove_retired();

 private:
  [[noreturn]] static void not_found();
  void link(HalfEdgeKey before, HalfEdgeKey after);
};

[[noreturn]] void vertex_out_of_range(std::size_t index, std::size_t len);
inline Vec3d point_at(Points pts, std::size_t index) {
  if (index >= pts.size()) [[unlikely]]
    vertex_out_of_range(index, pts.size());
  return Vec3d::of(pts[index]);
}

}  // namespace qchull
