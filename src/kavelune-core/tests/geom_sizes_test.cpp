#include "kavelune-core/model/geom_sizes.h"

#include <gtest/gtest.h>

#include "test_util.h"

using namespace kavelune_core;
using namespace kavelune_core::model;

namespace {

// Reads fall back to the model until the world's first write copies the
// model's sizes; the model never changes and a bad write changes nothing.
TEST(GeomSizes, CopyOnFirstWriteAndFallback) {
  AnySet model, world;
  EXPECT_EQ(geom_sizes_of(model, world), nullptr);
  EXPECT_EQ(fatal_text([&] {
              write_geom_size(model, world, 0, {1, 0, 0});
            }),
            "Type not found: zovizazu_ra::model::collider::GeomSizes");
  model.insert(GeomSizes{{{0.5f, 0, 0}, {0.1f, 0.2f, 0}}, 0});
  EXPECT_EQ(geom_sizes_of(model, world), &model.get<GeomSizes>());
  EXPECT_THROW(write_geom_size(model, world, 2, {1, 0, 0}), kavel_utils::Fatal);
  EXPECT_FALSE(world.contains<GeomSizes>());

  write_geom_size(model, world, 1, {0.3f, 0.4f, 0});
  const GeomSizes* own = geom_sizes_of(model, world);
  ASSERT_EQ(own, &world.get<GeomSizes>());
  EXPECT_EQ(own->revision, 1u);
  EXPECT_EQ(own->sizes[0], (std::array<float, 3>{0.5f, 0, 0}));
  EXPECT_EQ(own->sizes[1], (std::array<float, 3>{0.3f, 0.4f, 0}));
  EXPECT_EQ(model.get<GeomSizes>().sizes[1], (std::array<float, 3>{0.1f, 0.2f, 0}));
  write_geom_size(model, world, 0, {2, 0, 0});
  EXPECT_EQ(own->revision, 2u);
}

}  // namespace
