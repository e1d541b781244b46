// Height-field assets into the narrow phase's container: grid and cell sizes
// as the asset gives them, rows reversed, one shape per asset, and the
// standard-output line (with the asset's name) for one that cannot be built.
#include <gtest/gtest.h>

#include <string>

#include "kavelune-collision/detect.h"
#include "kavelune-collision/low_shapes.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune_core::AnySet;
namespace km = kavelune_core::model;

km::HField field(std::optional<std::string> name, std::uint64_t nrow, std::uint64_t ncol,
                 Real cell_x, Real cell_y, std::vector<Real> heights) {
  km::HField h;
  h.name = std::move(name);
  h.nrow = nrow;
  h.ncol = ncol;
  h.cell_size_x = cell_x;
  h.cell_size_y = cell_y;
  h.heights = std::move(heights);
  h.local_box = {{-5, -5, 0}, {5, 5, 1}};  // not where the cell sizes come from
  return h;
}

// A model set with one collider per listed asset index.
AnySet model_of(km::HFieldAssets assets, std::initializer_list<std::uint64_t> colliders) {
  km::LowPhyScene scene;
  for (std::uint64_t id : colliders) {
    km::Collider c;
    c.shape = km::Shape::asset(km::ShapeKind::HField, id);
    scene.colliders.push_back(c);
  }
  AnySet model;
  model.insert(std::move(scene));
  model.insert(std::move(assets));
  return model;
}

TEST(LowShapes, HeightFieldsKeepTheirCellSizesWithRowsReversed) {
  km::HFieldAssets assets;
  assets.items.push_back(field("h", 2, 3, Real(0.5), Real(2), {1, 2, 3, 4, 5, 6, 7}));
  const AnySet model = model_of(std::move(assets), {0, 0});
  const auto shapes = ComplexLowCollisionShapes::make(model, {}, {});
  ASSERT_EQ(shapes.hfield_ids.size(), 1u);  // two colliders, one height field
  const phys_geom::ShapeId id = shapes.hfield_ids.at(0);
  const phys_geom::HeightField* hf = shapes.container.find_height_field(id);
  ASSERT_NE(hf, nullptr);
  EXPECT_EQ(hf->rows(), 2u);
  EXPECT_EQ(hf->cols(), 3u);
  EXPECT_EQ(hf->spacing_x(), 0.5f);
  EXPECT_EQ(hf->spacing_z(), 2.0f);
  // The asset's last row first; the seventh height lies past the grid.
  const std::vector<float> expected{4, 5, 6, 1, 2, 3};
  EXPECT_EQ(std::vector<float>(hf->heights().begin(), hf->heights().end()), expected);

  const auto shape = to_narrow_phase_shape(km::Shape::asset(km::ShapeKind::HField, 0), &shapes);
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->kind, phys_geom::ShapeKind::Plugin);
}

TEST(LowShapes, AHeightFieldThatCannotBeBuiltIsReportedAndNeverCollides) {
  struct Case {
    km::HField asset;
    const char* line;
  };
  const Case cases[] = {
      {field(std::nullopt, 1, 2, 1, 1, {0, 0}),
       "Failed to create height field for Hfield None, error = InvalidResolution\n"},
      {field("hill \"a\"", 2, 2, 1, 0, {0, 0, 0, 0}),
       "Failed to create height field for Hfield Some(\"hill \\\"a\\\"\"), error = "
       "InvalidCellSize\n"},
      {field("nan", 2, 2, std::numeric_limits<Real>::quiet_NaN(), 1, {0, 0, 0, 0}),
       "Failed to create height field for Hfield Some(\"nan\"), error = InvalidCellSize\n"},
      // Checked before the heights are copied, not read past their end.
      {field("short", 2, 2, 1, 1, {0, 0, 0}),
       "Failed to create height field for Hfield Some(\"short\"), error = "
       "InvalidHeightsLength\n"},
  };
  for (const Case& c : cases) {
    km::HFieldAssets assets;
    assets.items.push_back(c.asset);
    const AnySet model = model_of(std::move(assets), {0});
    ::testing::internal::CaptureStdout();
    const auto shapes = ComplexLowCollisionShapes::make(model, {}, {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_TRUE(shapes.hfield_ids.at(0).is_none());
    EXPECT_FALSE(
        to_narrow_phase_shape(km::Shape::asset(km::ShapeKind::HField, 0), &shapes).has_value());
  }
}

// The planner's detector carries the height-field plug-in too: the terrain
// scene's resting box touches the terrain at four points.
TEST(LowShapes, StandaloneDetectionMeetsHeightFields) {
  kavelune::testing::ContactSceneParams p;
  p.margin = 0;
  const AnySet model = kavelune::testing::contact_scene("terrain", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "terrain", p);
  for (int i = 0; i < 100; ++i) kavelune::step_world(model, world);
  StandaloneContactDetector d;
  const OrderedPair pairs[] = {OrderedPair::make(0, 1)};
  const auto& poses = world.get<kavelune_core::data::GlobalTransforms>().items;
  const DetectionSummary s = detect_contacts(d, model, poses, pairs);
  EXPECT_EQ(s.contact_count, 4u);
  EXPECT_FALSE(s.collision_free);
  EXPECT_EQ(s.first_pair, OrderedPair::make(0, 1));
  for (const Contact& c : d.contacts.contacts) EXPECT_GT(c.normal.z(), 0.999);
}

}  // namespace
}  // namespace kavelune_collision
