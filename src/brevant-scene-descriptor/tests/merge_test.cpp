// The three merge modes and merge_fold on scene records.
#include <gtest/gtest.h>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;
using kavel_utils::merge_fold;

namespace {
std::string message(const MergeResult& r) {
  return r ? "ok" : r.error();
}
SceneStatistic stat(std::optional<float> extent) {
  SceneStatistic s;
  if (extent) s.extent = std::array<float, 3>{*extent, *extent, *extent};
  return s;
}
}  // namespace

TEST(Merge, OptionalValues) {
  for (MergeMode mode : {MergeMode::KeepExisting, MergeMode::Override, MergeMode::NoConflict}) {
    SceneStatistic self = stat(std::nullopt);
    EXPECT_EQ(message(merge(self, stat(2.0f), mode)), "ok");
    EXPECT_EQ(self.extent->at(0), 2.0f);
    self = stat(1.0f);
    EXPECT_EQ(message(merge(self, stat(std::nullopt), mode)), "ok");
    EXPECT_EQ(self.extent->at(0), 1.0f);
  }
  SceneStatistic keep = stat(1.0f), over = stat(1.0f), strict = stat(1.0f);
  EXPECT_EQ(message(merge(keep, stat(2.0f), MergeMode::KeepExisting)), "ok");
  EXPECT_EQ(keep.extent->at(0), 1.0f);
  EXPECT_EQ(message(merge(over, stat(2.0f), MergeMode::Override)), "ok");
  EXPECT_EQ(over.extent->at(0), 2.0f);
  EXPECT_EQ(message(merge(strict, stat(1.0f), MergeMode::NoConflict)),
            "Conflict found during merge_no_conflict for Option");
}

TEST(Merge, PlainValuesListsAndFirstFailure) {
  Range r{1, 2};
  EXPECT_EQ(message(merge(r, Range{1, 2}, MergeMode::NoConflict)),
            "Conflict found during merge_no_conflict for field lower");
  EXPECT_EQ(message(merge(r, Range{3, 4}, MergeMode::KeepExisting)), "ok");
  EXPECT_EQ(r, (Range{1, 2}));
  EXPECT_EQ(message(merge(r, Range{3, 4}, MergeMode::Override)), "ok");
  EXPECT_EQ(r, (Range{3, 4}));

  // Keyframe: name (optional) and time (optional), then three lists.
  for (MergeMode mode : {MergeMode::KeepExisting, MergeMode::Override, MergeMode::NoConflict}) {
    Keyframe k{std::nullopt, std::nullopt, {1}, {}, {}};
    EXPECT_EQ(message(merge(k, Keyframe{std::nullopt, std::nullopt, {2, 3}, {}, {}}, mode)), "ok");
    EXPECT_EQ(message(merge(k, Keyframe{std::nullopt, std::nullopt, {2, 3}, {}, {}}, mode)), "ok");
    EXPECT_EQ(k.dof_pos, (std::vector<float>{1, 2, 3, 2, 3}));
  }

  // The failure at `time` leaves `name` merged and the lists untouched.
  Keyframe self{std::nullopt, 1.0f, {1}, {}, {}};
  EXPECT_EQ(message(merge(self, Keyframe{"k", 2.0f, {2}, {}, {}}, MergeMode::NoConflict)),
            "Conflict found during merge_no_conflict for Option");
  EXPECT_EQ(self.name, "k");
  EXPECT_EQ(self.time, 1.0f);
  EXPECT_EQ(self.dof_pos, (std::vector<float>{1}));
}

TEST(Merge, NameKeyedMapsAndNestedRecords) {
  auto assets = [](std::initializer_list<std::pair<const char*, float>> entries) {
    AssetSpecs a;
    for (auto [name, metallic] : entries) a.materials[name].metallic = metallic;
    return a;
  };
  AssetSpecs keep = assets({{"m", 1}});
  EXPECT_EQ(message(merge(keep, assets({{"m", 2}, {"n", 3}}), MergeMode::KeepExisting)), "ok");
  EXPECT_EQ(keep.materials.at("m").metallic, 1.0f);
  EXPECT_EQ(keep.materials.at("n").metallic, 3.0f);

  AssetSpecs over = assets({{"m", 1}});
  EXPECT_EQ(message(merge(over, assets({{"m", 2}}), MergeMode::Override)), "ok");
  EXPECT_EQ(over.materials.at("m").metallic, 2.0f);

  AssetSpecs strict = assets({{"b", 1}});
  EXPECT_EQ(message(merge(strict, assets({{"a", 2}, {"b", 2}, {"c", 2}}), MergeMode::NoConflict)),
            "Conflict key found during merge_no_conflict: b");
  EXPECT_TRUE(strict.materials.contains("a"));
  EXPECT_FALSE(strict.materials.contains("c"));
  EXPECT_EQ(strict.materials.at("b").metallic, 1.0f);

  // A nested record merges field by field: the world's visual keeps its own
  // haze under KeepExisting but takes the other's probes.
  World w;
  w.visual.haze = Color{{1, 1, 1, 1}};
  World other;
  other.visual.haze = Color{{0, 0, 0, 1}};
  other.visual.probes.push_back(Probe{"t", {}, {}});
  other.hierarchy.bodies.emplace_back();
  EXPECT_EQ(message(merge(w, std::move(other), MergeMode::KeepExisting)), "ok");
  EXPECT_EQ(w.visual.haze, (Color{{1, 1, 1, 1}}));
  EXPECT_EQ(w.visual.probes.size(), 1u);
  EXPECT_EQ(w.hierarchy.bodies.size(), 1u);
  World conflict;
  EXPECT_EQ(message(merge(conflict, World{}, MergeMode::NoConflict)),
            "Conflict found during merge_no_conflict for field name");
}

TEST(Merge, FoldTakesTheLastValueAndAccumulatesLists) {
  auto section = [](float timestep, std::size_t keyframes) {
    World w;
    w.simulate_option.timestep = timestep;
    w.keyframes.resize(keyframes);
    for (std::size_t i = 0; i < keyframes; ++i) w.keyframes[i].time = timestep * 10 + i;
    return w;
  };
  World folded = merge_fold(section(1, 1), {section(2, 2), section(3, 3)});
  EXPECT_EQ(folded.simulate_option.timestep, 3.0f);
  ASSERT_EQ(folded.keyframes.size(), 6u);
  std::vector<float> times;
  for (const Keyframe& k : folded.keyframes) times.push_back(*k.time);
  EXPECT_EQ(times, (std::vector<float>{10, 20, 21, 30, 31, 32}));
}
