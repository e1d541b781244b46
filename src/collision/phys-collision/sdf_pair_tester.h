#pragma once
// Contacts of pairs with an SDF shape (the SDF list): an SDF against another
// SDF, a sphere, a cuboid, a capsule or a cylinder.
//
// An SDF has no support mapping, so contacts are found by sampling, in the
// local frame of the pair's first shape A (always an SDF; B is the other
// side). Seeds are spread (Halton points) over the region where the two
// shapes' boxes, grown by half the margin, overlap; each seed descends on
// dA + dB + |max(dA, dB)| (dA, dB the signed distances to A and B) towards a
// point deep in one shape without leaving the other; a descended point gives
// a candidate with a point on each surface, a normal and a depth; the
// candidates are de-duplicated and reduced to at most four contacts, which
// reach the sink as one concave manifold.
//
// A sphere side's candidate is instead the sphere's locally deepest point in
// A, where A's gradient points back at the sphere's centre: the descent stops
// anywhere on the flat bottom of its objective, and the sample's own normal
// and points are exact only on the line through the centre, so a resting
// sphere would be pushed sideways and turned. When that search does not
// settle (no deepening step, a failed query) the sample's candidate stands.
//
// Primitive sides answer through the closed-form signed distances, so both
// sides are queried alike. Only the working lists (SdfScratch, kept by the
// batch set) outlive one pair; failures of a distance query only shrink a
// step, drop a seed or skip a candidate.

#include <optional>
#include <span>
#include <vector>

#include "collision/phys-collision/collision_batches.h"
#include "collision/phys-collision/sdf_scratch.h"
#include "collision/phys-geom/sdf.h"

namespace phys_collision {

using SdfRecord = ListRecord<PairList::Sdf>;

// One side resolved for the test. kind: 0 SDF, 1 sphere, 2 cuboid, 3 capsule,
// 4 cylinder, 5 none (the pair is skipped).
struct SdfPairBody {
  std::uint32_t kind = 5;
  phys_geom::Aabb3 domain{};     // where the distance is evaluated (grown by the margin)
  phys_geom::Aabb3 shape_box{};  // the side's own box
  Vec3f sizes = Vec3f::Zero();
  const phys_geom::SdfShape* sdf = nullptr;
};

struct SdfPairFrame {
  bool valid = false;
  phys_geom::Aabb3 seed_box{};
  Quatf a_to_b = Quatf::Identity();
  Vec3f a_to_b_offset = Vec3f::Zero();
  Quatf b_to_a = Quatf::Identity();
  Vec3f b_origin_in_a = Vec3f::Zero();
};

// Both distances and gradients at one point of A's frame (gB rotated into it).
struct SdfPairSample {
  Vec3f p = Vec3f::Zero();
  float da = 0.0f, db = 0.0f;
  Vec3f ga = Vec3f::Zero(), gb = Vec3f::Zero();
};

namespace sdf_pair_tester {

SdfPairBody resolve_shape(const SdfSideParams& side, const ShapeContainer& container, float margin);
SdfPairFrame seed_points(const SdfPairBody& a, const SdfPairBody& b, const SdfRecord& element,
                         float margin);
void halton_points(const phys_geom::Aabb3& box, std::uint64_t count, std::vector<Vec3f>& out);
std::expected<SdfPairSample, phys_geom::SdfQueryError> combined_distance(const SdfPairFrame& f,
                                                                         const SdfPairBody& a,
                                                                         const SdfPairBody& b,
                                                                         const Vec3f& p);
std::optional<SdfPairSample> descend_point(const SdfPairBody& a, const SdfPairBody& b,
                                           const SdfPairFrame& f, const Vec3f& seed,
                                           const SdfCollisionParams& params);
std::optional<SdfContactCandidate> evaluate_point(const SdfPairBody& a, const SdfPairBody& b,
                                                  const SdfPairFrame& f, const SdfPairSample& s,
                                                  float margin, const SdfCollisionParams& params);
void add_candidate(std::vector<SdfContactCandidate>& list, const SdfContactCandidate& c,
                   const SdfCollisionParams& params);
// Sorts `list` deepest first (stable) and reduces it; `scratch` lends the
// working lists (its kept, chosen and used lists).
ConcaveManifold reduce_contacts(std::vector<SdfContactCandidate>& list, const SdfRecord& element,
                                const SdfCollisionParams& params, SdfScratch& scratch);

}  // namespace sdf_pair_tester

// Runs the SDF list: one concave manifold per pair with contacts. The
// working lists come from `scratch` and keep their storage.
void sdf_pair_task(std::span<const SdfRecord> elements, PairResults& results, ManifoldSink& sink,
                   const ShapeContainer* container, const SdfCollisionParams& params,
                   SdfScratch& scratch);
// The same with working lists of its own.
void sdf_pair_task(std::span<const SdfRecord> elements, PairResults& results, ManifoldSink& sink,
                   const ShapeContainer* container, const SdfCollisionParams& params);

}  // namespace phys_collision
