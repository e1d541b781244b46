// Bilinear sampling of a height-field grid: corners, edges, degenerate grids
// and points that are not numbers.

#include "kavelune-python/scene/hfield_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kavelune_python {
namespace {

using Real = HFieldGrid::Real;

HFieldGrid grid(std::size_t rows, std::size_t cols, Real dx, Real dy) {
  kavelune_core::model::HField h;
  h.nrow = rows;
  h.ncol = cols;
  h.cell_size_x = dx;
  h.cell_size_y = dy;
  return HFieldGrid::of(h);
}

TEST(HFieldGrid, ThreeColumnsTwoRows) {
  // Spans x in [-1, 1] and y in [-0.5, 0.5]; sample (c, r) = 10 r + c.
  const HFieldGrid g = grid(2, 3, 1, 1);
  const std::vector<Real> h = {0, 1, 2, 10, 11, 12};
  EXPECT_FLOAT_EQ(g.half_x, 1);
  EXPECT_FLOAT_EQ(g.half_y, 0.5);
  EXPECT_FLOAT_EQ(g.sample(h, 1, 0.5), 12);  // column 2, row 1
  EXPECT_FLOAT_EQ(g.sample(h, -5, -5), 0);   // clamped to the corner
  EXPECT_FLOAT_EQ(g.sample(h, 5, 0), 7);     // column 2, halfway between rows
  EXPECT_FLOAT_EQ(g.sample(h, -0.5, -0.5), 0.5);
  EXPECT_FLOAT_EQ(g.sample(h, 0.5, 0.25), 9);  // u 1.5, v 0.75
}

TEST(HFieldGrid, OneSampleAnswersEverywhere) {
  const HFieldGrid g = grid(1, 1, 1, 1);
  const std::vector<Real> h = {0.25};
  for (Real x : {-3.0f, 0.0f, 7.5f}) EXPECT_FLOAT_EQ(g.sample(h, x, -x), 0.25);
}

TEST(HFieldGrid, PointsThatAreNotNumbersGiveNaN) {
  const HFieldGrid g = grid(2, 3, 1, 1);
  const std::vector<Real> h = {0, 1, 2, 10, 11, 12};
  const Real inf = std::numeric_limits<Real>::infinity();
  EXPECT_TRUE(std::isnan(g.sample(h, std::nan(""), 0)));
  EXPECT_TRUE(std::isnan(g.sample(h, 0, inf)));
  EXPECT_TRUE(std::isnan(g.sample(h, -inf, 0)));
  // A zero cell size makes every coordinate non-finite too.
  EXPECT_TRUE(std::isnan(grid(2, 3, 0, 1).sample(h, 0.3f, 0)));
  EXPECT_FLOAT_EQ(g.sample(h, 1e30f, 0), 7);
}

TEST(HFieldGrid, FourLanesAnswerAsOnePointAtATime) {
  const Real inf = std::numeric_limits<Real>::infinity();
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const std::vector<Real> coords = {0,     0.5f, 1.25f, 1.999f, 2,    2.5f, -1, 7.75f,
                                    1e30f, -inf, inf,   nan,    0.1f, 1.9f, 3,  0.99f};
  struct Case {
    std::size_t rows, cols;
  };
  for (const Case c : {Case{2, 3}, Case{1, 1}, Case{1, 4}, Case{3, 1}, Case{4, 4}}) {
    const HFieldGrid g = grid(c.rows, c.cols, 1, 1);
    std::vector<Real> h(c.rows * c.cols);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = Real(i * i % 7) - Real(2.5);
    for (std::size_t a = 0; a + 4 <= coords.size(); ++a) {
      // u runs through the table, v through it backwards.
      HFieldGrid::Lanes u, v;
      for (int l = 0; l < 4; ++l) {
        u[l] = coords[a + l];
        v[l] = coords[coords.size() - 1 - a - l];
      }
      const HFieldGrid::Lanes got = g.at4(h.data(), u, v);
      for (int l = 0; l < 4; ++l) {
        const Real want = g.at(h.data(), u[l], v[l]);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got[l])) << c.rows << "x" << c.cols << " u " << u[l];
        } else {
          EXPECT_FLOAT_EQ(got[l], want)
              << c.rows << "x" << c.cols << " u " << u[l] << " v " << v[l];
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavelune_python
