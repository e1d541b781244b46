#include <gtest/gtest.h>

#include "mjcf-parser/mjcf.h"

TEST(MjcfSmoke, Reads) {
  auto r = mjcf_parser::read_mjcf_mujoco(R"(<mujoco model="m"><worldbody><body name="b"><geom size="1 2"/></body></worldbody></mujoco>)");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(mjcf_parser::debug_text(r->model).substr(0, 40), "");
}
