// Lights and Gaussian splats collected in link-walk order with their links.
#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"
#include "kavelune/plugins/gaussian_splat.h"
#include "kavelune/plugins/lights.h"

using namespace kavelune;
namespace bsd = brevant_scene_descriptor;

namespace {

bsd::Light light(const char* name) {
  bsd::Light l;
  if (name) l.name = name;
  return l;
}

bsd::GaussianSplat splat(const char* name, const char* asset) {
  bsd::GaussianSplat s;
  s.name = name;
  s.asset = asset;
  return s;
}

// Body 0: root r0 with children a (no children) and b; body 1: root r1.
// Walk: r0 0, a 1, b 2, r1 3.
bsd::World scene() {
  bsd::World w;
  bsd::Body b0, b1;
  b0.link.children.resize(2);
  w.hierarchy.bodies = {b0, b1};
  return w;
}
bsd::Link& root(bsd::World& w, int body) {
  return w.hierarchy.bodies[body].link;
}

}  // namespace

TEST(SceneLinkWalk, NumbersLinksDepthFirstBodyByBody) {
  bsd::World w = scene();
  root(w, 0).children[0].children.resize(1);  // a now has a child: b moves to 3
  std::vector<const bsd::Link*> order;
  SceneLinkWalk walk(w.hierarchy);
  while (auto n = walk.next()) {
    EXPECT_EQ(n->first, order.size());
    order.push_back(n->second);
  }
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[1], &root(w, 0).children[0]);
  EXPECT_EQ(order[2], &root(w, 0).children[0].children[0]);
  EXPECT_EQ(order[3], &root(w, 0).children[1]);
  EXPECT_EQ(order[4], &root(w, 1));
}

TEST(Lights, WorldLightsFirstThenLinksInWalkOrder) {
  bsd::World w = scene();
  kavelune_core::AnySet empty_model;
  build_lights(w, empty_model);
  EXPECT_TRUE(empty_model.get<Lights>().lights.empty());
  EXPECT_THROW(build_lights(w, empty_model), kavel_utils::Fatal);

  root(w, 1).lights = {light("sun_of_r1")};
  root(w, 0).children[1].lights = {light("on_b"), light(nullptr)};
  w.hierarchy.lights = {light("world")};
  const Lights l = collect_lights(w);
  ASSERT_EQ(l.lights.size(), 4u);
  EXPECT_EQ(l.lights[0], (Attached<bsd::Light>{std::nullopt, light("world")}));
  EXPECT_EQ(l.lights[1], (Attached<bsd::Light>{2, light("on_b")}));
  EXPECT_EQ(l.lights[2], (Attached<bsd::Light>{2, light(nullptr)}));
  EXPECT_EQ(l.lights[3], (Attached<bsd::Light>{3, light("sun_of_r1")}));
}

TEST(GaussianSplats, CollectedWithTheirLinksAndTheWholeCatalogue) {
  bsd::World w = scene();
  GaussianCloudCatalogue catalogue{{"room", {}}, {"unused", {}}};
  EXPECT_TRUE(collect_gaussian_splats(w, {}).splats.empty());

  w.hierarchy.gaussian_splats = {splat("w", "room")};
  root(w, 0).children[0].gaussian_splats = {splat("on_a", "room")};
  const GaussianSplatModel m = collect_gaussian_splats(w, catalogue);
  ASSERT_EQ(m.splats.size(), 2u);
  EXPECT_EQ(m.splats[0].link, std::nullopt);
  EXPECT_EQ(m.splats[1].link, 1u);
  EXPECT_EQ(m.splats[1].item.name, "on_a");
  EXPECT_EQ(m.catalogue, catalogue);

  root(w, 1).gaussian_splats = {splat("ghostly", "ghost")};
  try {
    collect_gaussian_splats(w, catalogue);
    FAIL() << "no error";
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "Gaussian splat 'ghostly' references unknown asset 'ghost'.");
  }
}
