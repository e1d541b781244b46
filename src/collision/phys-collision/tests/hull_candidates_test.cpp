// Hull-tester candidate reduction and segment clipping against a hull face.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collision/phys-collision/hull_candidates.h"
#include "collision/phys-collision/testing/hulls.h"

namespace phys_collision {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The frame is the xy plane; normal (0, 0, -1) with reference (0, 0, 0.1)
// gives every candidate the depth 0.1 + z-offset 0.
struct Finish {
  ManifoldCandidates cands;
  LaneContacts out;
  int run(float scale = 1.0f, float min_depth = -0.05f) {
    ManifoldCandidateHelper h{cands, out, {}};
    return h.finish(Vec3f(0, 0, -1), Vec3f(0, 0, 0.1f), PlaneFrame{}, scale, min_depth);
  }
  void add(float x, float y, std::uint32_t id) { cands.push_back({x, y, id, 0.0f}); }
  Vec3f at(int slot) const { return out.point[slot]; }
};

TEST(HullCandidates, UpToFourSurvivorsAreWrittenInOrder) {
  Finish f;
  f.add(0, 0, 10);
  f.add(1, 0, 11);
  f.add(2, 0, 12);
  f.add(3, 0, 13);
  EXPECT_EQ(f.run(1.0f, 0.2f), 0);  // all too shallow
  EXPECT_EQ(f.run(), 4);
  for (int s = 0; s < 4; ++s) {
    EXPECT_TRUE(f.out.valid[s]);
    EXPECT_EQ(f.out.feature_id[s], 10u + s);
    EXPECT_FLOAT_EQ(f.out.depth[s], 0.1f);
  }
}

TEST(HullCandidates, SquareAndCentreKeepAnchorFarAndBothSides) {
  Finish f;
  f.add(1, 1, 0);
  f.add(-1, 1, 1);
  f.add(-1, -1, 2);
  f.add(1, -1, 3);
  f.add(0, 0, 4);
  ASSERT_EQ(f.run(), 4);
  // (1, 1) and (-1, -1) have equal scores: the later one anchors.
  EXPECT_EQ(f.out.feature_id[0], 2u);
  EXPECT_EQ(f.out.feature_id[1], 0u);  // farthest from the anchor
  EXPECT_EQ(f.out.feature_id[2], 1u);  // smallest side value
  EXPECT_EQ(f.out.feature_id[3], 3u);  // largest side value
  EXPECT_TRUE(f.at(3).isApprox(Vec3f(1, -1, 0)));
}

TEST(HullCandidates, NotANumberCandidatesAreDroppedNotFatal) {
  {
    Finish f;  // a NaN coordinate gives a NaN depth: dropped before reduction
    f.add(kNaN, 0, 9);
    f.add(1, 1, 0);
    f.add(-1, 1, 1);
    f.add(-1, -1, 2);
    f.add(1, -1, 3);
    f.add(0, 0, 4);
    ASSERT_EQ(f.run(), 4);
    for (int s = 0; s < 4; ++s) {
      EXPECT_NE(f.out.feature_id[s], 9u);
      EXPECT_TRUE(f.at(s).allFinite());
    }
  }
  {
    Finish f;  // a NaN scale makes every anchor score NaN: nothing to keep
    for (int i = 0; i < 6; ++i) f.add(float(i), 0, i);
    EXPECT_EQ(f.run(kNaN), 0);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(f.out.written[s]);
  }
}

TEST(HullCandidates, BrokenInvariantsAreFatal) {
  Finish f;
  try {
    f.run();
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "assertion failed: !self.candidates.is_empty()");
  }
  LaneContacts out;
  EXPECT_THROW(write_contact(out, {}, 4, {}, {}), kavel_utils::Fatal);
  ContactManifoldWide wide;
  EXPECT_THROW(write_contact(wide, {}, 4, 0, {}, {}), kavel_utils::Fatal);
}

TEST(HullCandidates, WriteContactMapsThroughThePose) {
  LaneContacts out;
  const CandidatePose pose{Quatf(Eigen::AngleAxisf(float(M_PI / 2), Vec3f::UnitZ())),
                           Vec3f(0, 0, 1)};
  write_contact(out, {2.0f, 0.0f, 7, 0.3f}, 1, PlaneFrame{}, pose);
  EXPECT_TRUE(out.point[1].isApprox(Vec3f(0, 2, 1), 1e-6f));
  EXPECT_EQ(out.feature_id[1], 7u);
  EXPECT_TRUE(out.valid[1]);
}

TEST(SegmentClip, FacePrismBoundsOnlyCrossingSides) {
  const auto box = testing::box_hull(Vec3f(0.5f, 0.5f, 0.5f));
  const auto top = box.face(4);  // +z
  const Vec3f n(0, 0, 1);
  // Along x: the two sides along x are parallel and do not bound it, even
  // when the segment runs outside them.
  for (float y : {0.0f, 0.7f}) {
    const SegmentClip c =
        clip_segment_by_face(Vec3f::UnitX(), Vec3f(0.1f, y, 0.5f), 2.0f, n, box, top);
    EXPECT_NEAR(c.lower(), -0.6f, 1e-6f);
    EXPECT_NEAR(c.upper(), 0.4f, 1e-6f);
  }
  const Vec3f diag = Vec3f(1, 1, 0).normalized();
  const SegmentClip c = clip_segment_by_face(diag, Vec3f(0, 0, 0.5f), 2.0f, n, box, top);
  EXPECT_NEAR(c.lower(), -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(c.upper(), std::sqrt(0.5f), 1e-6f);
  EXPECT_LT(c.lower(), c.upper());
  EXPECT_THROW(clip_segment_by_face(diag, Vec3f::Zero(), 1.0f, n, box, {}), kavel_utils::Fatal);
}

}  // namespace
}  // namespace phys_collision
