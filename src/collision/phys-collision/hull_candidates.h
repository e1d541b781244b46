#pragma once
// Contact candidates of the convex-hull testers and the clipping of a segment
// against a hull face.
//
// A hull tester builds one lane's contacts on a contact plane: clipped
// hull-face and primitive features become candidates (x, y) in a plane frame
// chosen by the tester; finish() measures their depths, drops the shallow
// ones and keeps at most four: the deepest (with a small in-plane bias), the
// farthest from it, and the farthest on either side of the line through those
// two. Of equal anchor or far scores the later candidate wins; of equal side
// scores the earlier one.
//
// The candidate list keeps 64 entries inline and is reused across the lanes
// of a call, so a tester allocates only for faces with more vertices.

#include <cstdint>
#include <span>

#include "collision/phys-collision/pair_task.h"
#include "collision/phys-collision/scalar_math.h"
#include "collision/phys-geom/hull_wide.h"
#include "collision/qchull/small_vec.h"

namespace phys_collision {

struct ManifoldCandidate {
  float x = 0.0f;
  float y = 0.0f;
  std::uint32_t feature_id = 0;
  float depth = 0.0f;
};

using ManifoldCandidates = qchull::SmallVec<ManifoldCandidate, 64>;

// A candidate (x, y) stands for origin + x * tangent_1 + y * tangent_2.
struct PlaneFrame {
  Vec3f origin = Vec3f::Zero();
  Vec3f tangent_1 = Vec3f::UnitX();
  Vec3f tangent_2 = Vec3f::UnitY();
  Vec3f at(float x, float y) const { return origin + x * tangent_1 + y * tangent_2; }
};

// Maps the tester's local frame to the manifold frame: R(rotation) x + translation.
struct CandidatePose {
  Quatf rotation = Quatf::Identity();
  Vec3f translation = Vec3f::Zero();
};

// Writes one candidate into slot 0-3 of one pair's contacts (valid).
void write_contact(LaneContacts& out, const ManifoldCandidate& c, int slot, const PlaneFrame& frame,
                   const CandidatePose& pose);
// The same into lane 0-3 of a four-lane manifold; a slot or lane above 3 is
// the fatal "index out of bounds" error.
void write_contact(ContactManifoldWide& out, const ManifoldCandidate& c, int lane, int slot,
                   const PlaneFrame& frame, const CandidatePose& pose);

// One tester lane's collector.
struct ManifoldCandidateHelper {
  ManifoldCandidates& candidates;
  LaneContacts& output;
  CandidatePose pose;

  // depth = (frame point - reference) . normal; keeps candidates deeper than
  // min_depth and writes at most four of them into slots 0, 1, ... An empty
  // list is a broken invariant. A candidate whose depth or score is not a
  // number is dropped (a diverged body must not stop the step). Returns the
  // number of slots written.
  int finish(const Vec3f& normal, const Vec3f& reference, const PlaneFrame& frame, float scale,
             float min_depth);
};

// Bounds of t for the segment p + t a, t in [-h, h], inside the side planes of
// a hull face (Cyrus-Beck): lower = lower_num / lower_den, upper likewise. An
// edge nearly parallel to the segment does not bound it; a slightly tilted one
// is blended towards not bounding it.
struct SegmentClip {
  float lower_num = kFloatMax;
  float lower_den = -1.0f;
  float upper_num = kFloatMax;
  float upper_den = 1.0f;
  float lower() const { return lower_num / lower_den; }
  float upper() const { return upper_num / upper_den; }
};

// n is the contact normal (the side planes contain it); the face is given by
// its (block, lane) vertex references in the hull's vertex blocks.
SegmentClip clip_segment_by_face(const Vec3f& a, const Vec3f& p, float h, const Vec3f& n,
                                 const phys_geom::ConvexHullWide& hull,
                                 std::span<const phys_geom::FaceVertexRef> face);

// A face vertex of a hull, checked against the hull's blocks.
Vec3f hull_face_vertex(const phys_geom::ConvexHullWide& hull, phys_geom::FaceVertexRef r);

inline Vec3f to_vec3f(const phys_geom::Vec3f& v) {
  return Vec3f(v[0], v[1], v[2]);
}
inline phys_geom::Vec3f to_array(const Vec3f& v) {
  return {v.x(), v.y(), v.z()};
}

}  // namespace phys_collision
