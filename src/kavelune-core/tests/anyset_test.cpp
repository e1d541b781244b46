#include <gtest/gtest.h>

#include <functional>

#include "kavelune-core/anyset.h"
#include "kavelune-core/model/model_uid.h"
#include "test_util.h"

using namespace kavelune_core;

namespace {

struct Alpha {
  static constexpr std::string_view kTypePath = "test::Alpha";
  int v = 0;
};
struct Beta {
  static constexpr std::string_view kTypePath = "test::Beta";
  std::vector<int> items;
};
struct Gamma {
  static constexpr std::string_view kTypePath = "test::Gamma";
  static inline int destroyed = 0;
  int v = 0;
  Gamma() = default;
  explicit Gamma(int x) : v(x) {}
  Gamma(const Gamma&) = default;
  ~Gamma() { ++destroyed; }
};

// A corrupted entry: claims Alpha's identity but is not an Alpha.
class Liar final : public Component {
 public:
  TypeId type_id() const override { return type_id_of<Alpha>(); }
  std::string_view type_path() const override { return "test::Liar"; }
  std::unique_ptr<Component> clone() const override { return std::make_unique<Liar>(); }
};

}  // namespace

TEST(AnySet, FatalTextsAndFailedCallsLeaveTheSetUnchanged) {
  AnySet set;
  set.insert(Alpha{1});
  AnySet corrupt;
  corrupt.insert_any(std::make_unique<Liar>());
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* text;
  };
  const Case cases[] = {
      {"insert twice", [&] { set.insert(Alpha{2}); }, "data already exists test::Alpha"},
      {"get", [&] { set.get<Beta>(); }, "Type not found: test::Beta"},
      {"get_mut", [&] { set.get_mut<Beta>(); }, "Type not found: test::Beta"},
      {"get_data", [&] { set.get_data<Beta>(); }, "Data not found: test::Beta"},
      {"take", [&] { set.take<Beta>(); }, "Type not found: test::Beta"},
      {"query dup 2 shared", [&] { set.query<const Alpha, const Alpha>(); },
       "Duplicate type is not allowed in query"},
      {"query dup 3 mixed", [&] { set.query<Alpha, const Beta, const Alpha>(); },
       "Duplicate type is not allowed in query"},
      {"query missing", [&] { set.query<const Alpha, Beta>(); }, "Type not found: test::Beta"},
      {"downcast", [&] { corrupt.get<Alpha>(); }, "downcast failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_text(c.run), c.text) << c.name;
  EXPECT_EQ(set.len(), 1u);
  EXPECT_EQ(set.get<Alpha>().v, 1);  // the first stays
  EXPECT_EQ(set.try_get<Beta>(), nullptr);
  EXPECT_FALSE(set.remove<Beta>().has_value());
}

TEST(AnySet, InsertAnyReplacesAndQueryHandsOutDistinctReferences) {
  AnySet set;
  set.insert(Gamma(1));
  Gamma::destroyed = 0;
  auto old = set.insert_any(make_component<Gamma>(2));
  ASSERT_TRUE(old);
  old.reset();
  EXPECT_EQ(Gamma::destroyed, 1);
  EXPECT_EQ(set.get<Gamma>().v, 2);

  set.insert(Alpha{5});
  set.insert(Beta{{1}});
  auto [a, b, g] = set.query<const Alpha, Beta, const Gamma>();
  b.items.push_back(a.v + g.v);
  EXPECT_EQ(set.get<Beta>().items, (std::vector<int>{1, 7}));

  // take + put_back keeps the component; while out it is absent.
  {
    Detached<Beta> out(set);
    EXPECT_FALSE(set.contains<Beta>());
    out->items.clear();
  }
  EXPECT_TRUE(set.get<Beta>().items.empty());
  // It goes back also when a fatal error unwinds.
  EXPECT_ANY_THROW({
    Detached<Beta> out(set);
    kavel_utils::fatal("boom");
  });
  EXPECT_TRUE(set.contains<Beta>());
  EXPECT_EQ(set.get_or_insert_with<Alpha>([] { return Alpha{9}; }).v, 5);
}

TEST(AnySet, QueryWithModelPrefersTheWorldAndNeverWritesTheModel) {
  AnySet model;
  model.insert(Alpha{1});
  model.insert(Beta{{1}});
  AnySet world;
  {
    auto [a] = AnySet::query_with_model<const Alpha>(model, world);
    EXPECT_EQ(a.v, 1);  // only the model holds it
  }
  world.insert(Alpha{2});
  {
    auto [a] = AnySet::query_with_model<const Alpha>(model, world);
    EXPECT_EQ(a.v, 2);  // the world's copy wins
  }
  EXPECT_EQ(fatal_text([&] { AnySet::query_with_model<Beta>(model, world); }),
            "Type not found: test::Beta");
  EXPECT_EQ(fatal_text([&] { AnySet::query_with_model<Alpha, const Alpha>(model, world); }),
            "Duplicate type is not allowed in query");
}

TEST(AnySet, CloneIsDeepAndModelSetsRenewTheirUidOnInsert) {
  AnySet set;
  set.insert(Beta{{1, 2}});
  AnySet copy = set.clone();
  copy.get_mut<Beta>().items.push_back(3);
  EXPECT_EQ(set.get<Beta>().items.size(), 2u);
  EXPECT_EQ(copy.get<Beta>().items.size(), 3u);

  set.insert(model::ModelUid{0});
  const auto uid = set.get<model::ModelUid>().value;
  EXPECT_NE(uid, 0u);  // drawn on its own insertion
  set.insert(Alpha{});
  EXPECT_EQ(set.get<model::ModelUid>().value, uid + 1);
}

namespace {
// Shares its lookup slot with Alpha, so the pair checks that a slot held by
// one type never answers for another, whoever holds it.
struct Delta {
  static constexpr std::string_view kTypePath = "test::Delta70";
  int v = 0;
};
}  // namespace

// Every mutation keeps lookups equal to the map's contents: a lookup after a
// take, remove, replacement, clone or move must never see a stale component.
TEST(AnySet, LookupsFollowEveryMutation) {
  AnySet set;
  Alpha& a1 = set.insert(Alpha{1});
  Delta& d1 = set.insert(Delta{10});
  EXPECT_EQ(set.try_get<Alpha>(), &a1);
  EXPECT_EQ(set.try_get<Delta>(), &d1);

  // take: absent while out, even though the component still lives.
  {
    auto taken = set.take<Alpha>();
    EXPECT_EQ(set.try_get<Alpha>(), nullptr);
    EXPECT_FALSE(set.contains<Alpha>());
    EXPECT_EQ(set.try_get<Delta>(), &d1);
    // An Alpha inserted meanwhile is found, then replaced by the one put back.
    Alpha& a2 = set.insert(Alpha{2});
    EXPECT_EQ(set.try_get<Alpha>(), &a2);
    set.put_back(std::move(taken));
  }
  EXPECT_EQ(set.try_get<Alpha>(), &a1);
  EXPECT_EQ(set.get<Alpha>().v, 1);
  EXPECT_EQ(set.len(), 2u);

  // remove: gone, the slot neighbour unaffected, a new insert found.
  EXPECT_EQ(set.remove<Alpha>()->v, 1);
  EXPECT_EQ(set.try_get<Alpha>(), nullptr);
  EXPECT_EQ(set.get<Delta>().v, 10);
  Alpha& a3 = set.insert(Alpha{3});
  EXPECT_EQ(set.try_get<Alpha>(), &a3);
  EXPECT_EQ(set.remove<Delta>()->v, 10);
  EXPECT_EQ(set.try_get<Delta>(), nullptr);
  EXPECT_EQ(set.try_get<Alpha>(), &a3);

  // insert_any replacing: the new box is found, for both slot holders and not.
  set.insert(Delta{11});
  set.insert_any(make_component<Alpha>(Alpha{4}));
  set.insert_any(make_component<Delta>(Delta{12}));
  EXPECT_EQ(set.get<Alpha>().v, 4);
  EXPECT_EQ(set.get<Delta>().v, 12);

  // A lying entry never satisfies a lookup of the type it claims.
  AnySet liar;
  liar.insert(Delta{1});
  liar.insert_any(std::make_unique<Liar>());
  EXPECT_EQ(fatal_text([&] { liar.get<Alpha>(); }), "downcast failed");
  liar.insert_any(make_component<Alpha>(Alpha{7}));
  EXPECT_EQ(liar.get<Alpha>().v, 7);

  // clone: the copy finds its own components.
  AnySet copy = set.clone();
  EXPECT_NE(copy.try_get<Alpha>(), set.try_get<Alpha>());
  EXPECT_NE(copy.try_get<Delta>(), set.try_get<Delta>());
  copy.get_mut<Alpha>().v = 40;
  EXPECT_EQ(set.get<Alpha>().v, 4);
  EXPECT_EQ(copy.get<Alpha>().v, 40);

  // move: components stay put; the moved-from set is empty and finds nothing.
  const Alpha* pa = set.try_get<Alpha>();
  AnySet moved(std::move(set));
  EXPECT_EQ(moved.try_get<Alpha>(), pa);
  EXPECT_EQ(set.try_get<Alpha>(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(set.empty());
  set = std::move(moved);
  EXPECT_EQ(set.try_get<Alpha>(), pa);
  EXPECT_EQ(moved.try_get<Delta>(), nullptr);  // NOLINT(bugprone-use-after-move)
  set.insert(Beta{});
  EXPECT_EQ(set.len(), 3u);
}
