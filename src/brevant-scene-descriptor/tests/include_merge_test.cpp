// Included worlds composed along their include chain and merged.

#include <cmath>

#include <gtest/gtest.h>

#include "brevant-scene-descriptor/include_merge.h"

namespace {

using namespace brevant_scene_descriptor;

Include include(const char* name, Vec3f position = {}, Quatf orientation = {}) {
  Include inc;
  inc.path = "arm.json";
  if (name) inc.name = name;
  inc.position = position;
  inc.orientation = orientation;
  inc.use_simulate_option = true;
  return inc;
}

World arm() {
  World w;
  w.name = "arm";
  Body b;
  b.link.name = "base";
  w.hierarchy.bodies.push_back(b);
  MeshAsset mesh;
  mesh.source.value = MeshSource::Path{"arm.stl", {}};
  w.assets.meshes["arm.stl"] = mesh;
  Keyframe k;
  k.name = "home";
  w.keyframes.push_back(k);
  return w;
}

TEST(IncludeMerge, TwoCopiesUnderTheirNamesAndPoses) {
  World target;
  const Include root = root_include("scene.json");
  for (auto [name, x] : {std::pair{"left", -1.0f}, std::pair{"right", 1.0f}}) {
    const Include eff = compose_include(root, include(name, Vec3f{{x, 0, 0}}), arm());
    ASSERT_TRUE(merge_included_kvx(arm(), target, eff));
  }
  ASSERT_EQ(target.hierarchy.bodies.size(), 2u);
  EXPECT_EQ(target.hierarchy.bodies[0].link.name, std::optional<std::string>("base//left"));
  EXPECT_EQ(target.hierarchy.bodies[1].link.name, std::optional<std::string>("base//right"));
  EXPECT_EQ(target.hierarchy.bodies[0].link.local_translation, (Vec3f{{-1, 0, 0}}));
  EXPECT_EQ(target.hierarchy.bodies[1].link.local_translation, (Vec3f{{1, 0, 0}}));
  EXPECT_TRUE(target.assets.meshes.contains("arm.stl//left"));
  EXPECT_TRUE(target.keyframes.empty());
}

TEST(IncludeMerge, ComposedNamesPosesAndSwitches) {
  const float h = std::sqrt(0.5f);
  const Quatf turn{{0, 0, h, h}};
  const Include root = root_include("scene.json");
  const Include outer = compose_include(root, include("arm", Vec3f{{0, 2, 0}}, turn), World{});
  EXPECT_EQ(outer.name, std::optional<std::string>("/arm"));
  const Include inner = compose_include(outer, include("g", Vec3f{{1, 0, 0}}), World{});
  EXPECT_EQ(inner.name, std::optional<std::string>("/arm/g"));
  EXPECT_NEAR(inner.position[0], 0.0f, 1e-6);
  EXPECT_NEAR(inner.position[1], 3.0f, 1e-6);
  EXPECT_NEAR(inner.orientation.z(), h, 1e-6);
  EXPECT_NEAR(inner.orientation.w(), h, 1e-6);

  World named;
  named.name = "robot";
  EXPECT_EQ(compose_include(root, include(nullptr), named).name,
            std::optional<std::string>("/robot"));
  const Include bare = compose_include(root, include(nullptr), World{});
  EXPECT_EQ(bare.name, std::optional<std::string>("/"));
  World target;
  ASSERT_TRUE(merge_included_kvx(arm(), target, bare));
  EXPECT_EQ(target.hierarchy.bodies[0].link.name, std::optional<std::string>("base//"));

  Include off = include("v");
  off.use_visual = false;
  Include on = include("w");
  on.use_visual = true;
  EXPECT_FALSE(compose_include(compose_include(root, off, World{}), on, World{}).use_visual);
}

TEST(IncludeMerge, LastSimulateOptionWins) {
  World target;
  const Include root = root_include("scene.json");
  for (float dt : {0.002f, 0.004f}) {
    World w = arm();
    w.simulate_option.timestep = dt;
    const std::string name = "n" + std::to_string(int(dt * 1000));
    ASSERT_TRUE(merge_included_kvx(w, target, compose_include(root, include(name.c_str()), w)));
  }
  EXPECT_EQ(target.simulate_option.timestep, 0.004f);
}

TEST(IncludeMerge, AnAssetKeyAlreadyHeldMustBeTheSameAsset) {
  const Include root = root_include("scene.json");
  World target;
  ASSERT_TRUE(merge_included_kvx(arm(), target, compose_include(root, include("r"), arm())));
  // The same file again under a name that yields the same key: equal asset,
  // kept silently (the bodies differ only where no name clashes).
  World again = arm();
  again.hierarchy.bodies.clear();
  EXPECT_TRUE(merge_included_kvx(again, target, compose_include(root, include("r"), again)));

  World other = arm();
  other.hierarchy.bodies.clear();
  std::get<MeshSource::Path>(other.assets.meshes["arm.stl"].source.value).path = "elsewhere.stl";
  auto r = merge_included_kvx(other, target, compose_include(root, include("r"), other));
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error(),
      "Failed to merge kvx: asset `arm.stl//r` differs from the asset already under that name");
}

}  // namespace
