#include <gtest/gtest.h>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

TEST(Smoke, EmptyWorld) {
  auto w = read_world_json("{}");
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(*w, World{});
  std::string s = debug_text(*w);
  EXPECT_FALSE(s.empty());
}
