#include "collision/phys-collision/pair_results.h"

#include <gtest/gtest.h>

#include <vector>

#include "kavel-utils/fatal.h"

namespace phys_collision {
namespace {

struct RecordingSink : ManifoldSink {
  std::vector<std::pair<std::uint64_t, ContactManifold>> convex_calls;
  std::vector<std::pair<std::uint64_t, ConcaveManifold>> concave_calls;
  void convex(std::uint64_t u, const ContactManifold& m) override {
    convex_calls.emplace_back(u, m);
  }
  void concave(std::uint64_t u, const ConcaveManifold& m) override {
    concave_calls.emplace_back(u, m);
  }
};

ContactManifold one_contact(const Vec3f& p, float depth, const Vec3f& n = Vec3f(0, 1, 0)) {
  ContactManifold m;
  m.push(p, depth, 0);
  m.normal = n;
  return m;
}

TEST(PairResults, ConvexPairDeliversOnlyNonEmptyManifolds) {
  PairResults r;
  RecordingSink sink;
  const PairHandle h = r.insert_convex_pair(7);
  r.add_convex(h, ContactManifold::empty(), sink);
  EXPECT_TRUE(sink.convex_calls.empty());
  r.add_convex(h, one_contact(Vec3f(1, 2, 3), 0.1f), sink);
  ASSERT_EQ(sink.convex_calls.size(), 1u);
  EXPECT_EQ(sink.convex_calls[0].first, 7u);
}

TEST(PairResults, StaleHandleAfterClearIsFatal) {
  PairResults r;
  RecordingSink sink;
  const PairHandle h = r.insert_convex_pair(1);
  r.clear();
  EXPECT_THROW(r.add_convex(h, ContactManifold::empty(), sink), kavel_utils::Fatal);
  // Slots are reused from index 0 with the next generation.
  const PairHandle h2 = r.insert_convex_pair(2);
  EXPECT_EQ(h2 & 0xffffffffu, 0u);
  EXPECT_EQ(h2 >> 32, (h >> 32) + 1);
}

TEST(PairResults, ConcavePairReducesOnceAllPartsArrived) {
  PairResults r;
  RecordingSink sink;
  const PairHandle h = r.insert_concave_pair(9, 3);
  r.add_convex(h, one_contact(Vec3f(0, 0, 0), 0.1f), sink);
  r.add_convex(h, ContactManifold::empty(), sink);
  EXPECT_TRUE(sink.concave_calls.empty());
  r.add_convex(h, one_contact(Vec3f(1, 0, 0), 0.2f), sink);
  ASSERT_EQ(sink.concave_calls.size(), 1u);
  EXPECT_EQ(sink.concave_calls[0].second.count, 2u);
  EXPECT_FLOAT_EQ(sink.concave_calls[0].second.contacts[0].depth, 0.2f);
}

TEST(PairResults, ConcavePairWithoutContactsIsNotSent) {
  PairResults r;
  RecordingSink sink;
  const PairHandle h = r.insert_concave_pair(9, 2);
  r.add_convex(h, ContactManifold::empty(), sink);
  r.add_convex(h, ContactManifold::empty(), sink);
  EXPECT_TRUE(sink.concave_calls.empty());
}

std::vector<std::pair<std::uint32_t, float>> scratch;

TEST(ConcaveReduction, CoincidentContactsGiveTheDeepestFirstOfEquals) {
  std::vector<ConcaveContact> c(5);
  for (int i = 0; i < 5; ++i) {
    c[i].point = Vec3f(1, 1, 1);
    c[i].depth = i == 1 || i == 3 ? 0.5f : 0.1f;
    c[i].feature_id = i;
  }
  const ConcaveManifold m = reduce_concave_contacts(c, scratch);
  ASSERT_EQ(m.count, 1u);
  EXPECT_EQ(m.contacts[0].feature_id, 1u);
}

TEST(ConcaveReduction, EqualDepthsPreferThePointFartherAlongTheReferenceDirection) {
  std::vector<ConcaveContact> c(2);
  c[0].point = Vec3f(0, 0, 0);
  c[1].point = Vec3f(1, 0, 0);
  c[0].depth = c[1].depth = 0.1f;
  const ConcaveManifold m = reduce_concave_contacts(c, scratch);
  ASSERT_EQ(m.count, 2u);
  EXPECT_FLOAT_EQ(m.contacts[0].point.x(), 1.0f);
}

TEST(ConcaveReduction, DuplicatesOfAChosenContactAreDroppedAndCountStaysAtFour) {
  std::vector<ConcaveContact> c;
  for (int i = 0; i < 12; ++i) {
    ConcaveContact k;
    k.normal = Vec3f(0, 1, 0);
    k.point = Vec3f(float(i % 3), 0, float(i / 3 % 2));
    k.depth = 0.05f;
    c.push_back(k);
  }
  const ConcaveManifold m = reduce_concave_contacts(c, scratch);
  EXPECT_EQ(m.count, 4u);
  for (std::size_t i = 0; i < m.count; ++i)
    for (std::size_t j = i + 1; j < m.count; ++j)
      EXPECT_GT((m.contacts[i].point - m.contacts[j].point).norm(), 0.5f);
}

TEST(ConcaveReduction, ContactsOfAFlatPatchSpreadToItsCorners) {
  // A box resting on flat terrain: a 5 x 5 grid of equally deep contacts.
  std::vector<ConcaveContact> c;
  for (int i = 0; i < 25; ++i) {
    ConcaveContact k;
    k.normal = Vec3f(0, 1, 0);
    k.point = Vec3f(float(i % 5) * 0.25f, 0, float(i / 5) * 0.25f);
    k.depth = 0.01f;
    c.push_back(k);
  }
  const ConcaveManifold m = reduce_concave_contacts(c, scratch);
  ASSERT_EQ(m.count, 4u);
  for (std::size_t i = 0; i < m.count; ++i) {
    const Vec3f& p = m.contacts[i].point;
    EXPECT_TRUE((p.x() == 0.0f || p.x() == 1.0f) && (p.z() == 0.0f || p.z() == 1.0f))
        << "contact " << i << " at " << p.transpose();
  }
}

TEST(ConcaveContact, FlippingTwiceRestores) {
  ConcaveContact c{Vec3f(1, 2, 3), Vec3f(0, 0, 1), Vec3f(0.5f, 0.25f, 0), 0.125f, 4};
  ConcaveContact d = c;
  flip_concave_contact(d);
  EXPECT_EQ(d.normal, Vec3f(0, 0, -1));
  flip_concave_contact(d);
  EXPECT_TRUE(d.point.isApprox(c.point));
  EXPECT_EQ(d.translation, c.translation);
}

}  // namespace
}  // namespace phys_collision
