#include <gtest/gtest.h>

#include <string>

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
