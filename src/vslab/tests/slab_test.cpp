#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vslab/slab.h"

using vslab::Key;
using vslab::Slab;

TEST(Slab, KeysResolveOnlyWhileTheirGenerationLives) {
  Slab<std::string> slab;
  const Key a = slab.insert("a");
  const Key b = slab.insert("b");
  EXPECT_EQ(a.index(), 0u);
  EXPECT_EQ(a.generation(), 1u);
  EXPECT_EQ(b.index(), 1u);
  EXPECT_EQ(slab.len(), 2u);

  ASSERT_EQ(slab.remove(a), std::optional<std::string>("a"));
  EXPECT_EQ(slab.len(), 1u);
  EXPECT_EQ(slab.get(a), nullptr);  // vacant
  EXPECT_FALSE(slab.remove(a));     // removing twice is a no-op

  const Key c = slab.insert("c");  // reuses slot 0 with a new generation
  EXPECT_EQ(c.index(), 0u);
  EXPECT_EQ(c.generation(), 2u);
  EXPECT_EQ(slab.get(a), nullptr);  // stale key does not alias the new value
  ASSERT_NE(slab.get(c), nullptr);
  EXPECT_EQ(*slab.get(c), "c");

  struct Case {
    Key key;
    bool resolves;
  };
  const Case cases[] = {
      {b, true},
      {Key::from_parts(1, 2), false},  // wrong generation
      {Key::from_parts(7, 1), false},  // out of range
      {Key::from_parts(1, 0), false},  // generation 0 never exists
  };
  for (const Case& k : cases) {
    EXPECT_EQ(slab.get(k.key) != nullptr, k.resolves) << k.key.value;
  }
}

TEST(Slab, CopyIsIndependentAndVisitsInSlotOrder) {
  Slab<int> slab;
  const Key a = slab.insert(1);
  slab.insert(2);
  Slab<int> copy = slab;
  *copy.get_mut(a) = 10;
  EXPECT_EQ(*slab.get(a), 1);
  std::vector<int> seen;
  copy.for_each([&](Key, int v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<int>{10, 2}));
  EXPECT_EQ(Key::from_parts(3, 5).value, (std::uint64_t{5} << 32) | 3);
}

TEST(Slab, FreedSlotsAreReusedMostRecentFirst) {
  Slab<int> s(4);
  const Key a = s.insert(1), b = s.insert(2), c = s.insert(3);
  EXPECT_EQ(a.value, 0x100000000u);
  EXPECT_EQ(b.value, 0x100000001u);
  EXPECT_EQ(s.remove(a), 1);
  EXPECT_EQ(s.remove(c), 3);
  EXPECT_FALSE(s.contains(c));
  EXPECT_EQ(s.insert(30).value, 0x200000002u) << "last freed slot first";
  EXPECT_EQ(s.insert(10).value, 0x200000000u);
  EXPECT_EQ(s.insert(4).value, 0x100000003u) << "chain empty: append";
  std::vector<int> seen;
  s.for_each_mut([&](Key, int& v) { seen.push_back(v++); });
  EXPECT_EQ(seen, (std::vector<int>{10, 2, 30, 4}));
  EXPECT_EQ(*s.at_slot(0), 11);
  EXPECT_EQ(s.key_at(2).value, 0x200000002u);
}

// A copy carries the vacant slots' chain, so both copies hand out the same
// keys afterwards; values are deep copies that die with their slot.
TEST(Slab, CopyKeepsChainAndValuesOwnTheirResources) {
  auto token = std::make_shared<int>(0);
  Slab<std::shared_ptr<int>> s;
  const Key a = s.insert(token);
  s.insert(token);
  s.remove(a);
  Slab<std::shared_ptr<int>> copy = s;
  EXPECT_EQ(token.use_count(), 3);
  EXPECT_EQ(copy.len(), 1u);
  EXPECT_EQ(copy.insert(nullptr), s.insert(nullptr));
  copy = Slab<std::shared_ptr<int>>();
  EXPECT_EQ(token.use_count(), 2);
  s.clear();
  EXPECT_EQ(token.use_count(), 1) << "clear releases the values";
  EXPECT_EQ(s.at_slot(0), nullptr);
  EXPECT_EQ(s.at_slot(9), nullptr);
}

// Clearing keeps the slots but, unlike starting over, never lets a key of the
// old contents resolve to a value inserted afterwards.
TEST(Slab, ClearMakesEveryKeyStaleAndRefillsFromTheFirstSlot) {
  Slab<int> s;
  const Key a = s.insert(1), b = s.insert(2), c = s.insert(3);
  s.remove(b);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.slot_count(), 3u);
  const Key a2 = s.insert(7), b2 = s.insert(8), c2 = s.insert(9), d = s.insert(10);
  EXPECT_EQ(a2.index(), 0u);
  EXPECT_EQ(b2.index(), 1u);
  EXPECT_EQ(c2.index(), 2u);
  EXPECT_EQ(d.index(), 3u);
  EXPECT_EQ(a2.generation(), 2u);
  EXPECT_EQ(b2.generation(), 2u) << "removed before the clear: bumped once";
  for (Key old : {a, b, c}) EXPECT_EQ(s.get(old), nullptr) << old.value;
  EXPECT_EQ(*s.get(c2), 9);
}
