#include <gtest/gtest.h>

#include <cmath>

#include "brevant-usd-scene/transform.h"
#include "fixture.h"

using namespace brevant_usd_scene;
using usd_scene_test::Files;
using usd_scene_test::open_text;

namespace {

void expect_near3(const std::array<double, 3>& a, const std::array<double, 3>& b,
                  double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

}  // namespace

TEST(UsdTransform, OperationsComposeInOrderWithInversesAndResets) {
  Files f;
  auto s = open_text(f, R"(def Xform "A" {
    double3 xformOp:translate = (1, 2, 3)
    float3 xformOp:scale = (2, 2, 2)
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
    def Xform "B" {
        float xformOp:rotateZ = 90
        uniform token[] xformOpOrder = ["!invert!xformOp:rotateZ"]
    }
    def Xform "R" {
        double3 xformOp:translate = (5, 0, 0)
        uniform token[] xformOpOrder = ["!resetXformStack!", "xformOp:translate"]
    }
    def Xform "Twin" {
        double3 xformOp:translate = (5, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "!invert!xformOp:translate"]
    }
    def "Plain" {}
}
def Xform "X" {
    double xformOp:rotateX = 90
    uniform token[] xformOpOrder = ["xformOp:rotateX"]
}
)");
  auto world = [&](const char* p) { return *usd_prim_world_transform(s, p); };
  expect_near3(transform_point(world("/A"), {1, 0, 0}), {3, 2, 3});
  auto b = *usd_prim_local_transform(s, "/A/B");
  expect_near3(transform_point(b, {1, 0, 0}), {0, -1, 0});
  // the child's local acts first, then the parent's
  expect_near3(transform_point(world("/A/B"), {1, 0, 0}), {1, 0, 3});
  EXPECT_EQ(world("/A/R"), *usd_prim_local_transform(s, "/A/R"));
  expect_near3(transform_point(world("/A/Twin"), {0, 0, 0}), {1, 2, 3});
  EXPECT_EQ(world("/A/Plain"), world("/A"));
  EXPECT_EQ(*usd_prim_world_transform(s, "/"), kIdentity4);
  EXPECT_EQ(world("/X")[5], std::cos(M_PI / 2));
  // caches hold every computed ancestor
  EXPECT_TRUE(s.world_transforms.contains("/A"));
  EXPECT_TRUE(s.local_transforms.contains("/A/B"));
}

TEST(UsdTransform, BadOperationsFailWithTheirMessages) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"float3 xformOp:translate.timeSamples = { 0: (1, 2, 3) }\n uniform token[] xformOpOrder = "
       "[\"xformOp:translate\"]",
       "time-sampled xformOp `xformOp:translate` on `/P` has no default value; time-sampled "
       "transforms are unsupported"},
      {"uint xformOp:rotateX = 3\n uniform token[] xformOpOrder = [\"xformOp:rotateX\"]",
       "invalid xformOp `xformOp:rotateX` (kind `rotateX`) on `/P`: expected numeric scalar, got "
       "authored type `uint`"},
      {"int3 xformOp:translate = (1, 2, 3)\n uniform token[] xformOpOrder = "
       "[\"xformOp:translate\"]",
       "invalid xformOp `xformOp:translate` (kind `translate`) on `/P`: expected 3D numeric "
       "vector, "
       "got authored type `int3`"},
      {"float xformOp:transform = 1\n uniform token[] xformOpOrder = [\"xformOp:transform\"]",
       "invalid xformOp `xformOp:transform` (kind `transform`) on `/P`: expected 4x4 double "
       "matrix, "
       "got authored type `float`"},
      {"uniform token[] xformOpOrder = [\"xformOp:shear\"]",
       "invalid xformOp `xformOp:shear` (kind `shear`) on `/P`: expected supported xform op kind, "
       "got unknown kind with no authored type"},
      {"float xformOp:scaleX = 0\n uniform token[] xformOpOrder = [\"!invert!xformOp:scaleX\"]",
       "xformOp `!invert!xformOp:scaleX` matrix is singular and cannot be inverted"},
      {"float3 xformOp:translate.timeSamples = { 0: (1, 2, 3) }\n uniform token[] xformOpOrder = "
       "[\"!invert!xformOp:translate\", \"xformOp:translate\"]",
       "time-sampled xformOp `xformOp:translate` on `/P` has no default value; time-sampled "
       "transforms are unsupported"},
  };
  for (auto& c : cases) {
    Files f;
    auto s = open_text(f, std::string("def Xform \"P\" {\n ") + c.body + "\n}\n");
    auto m = usd_prim_world_transform(s, "/P");
    ASSERT_FALSE(m) << c.error;
    EXPECT_EQ(m.error().text(), c.error);
    EXPECT_TRUE(s.world_transforms.empty());
  }
}

TEST(UsdTransform, OddPathTextsEndInAnErrorOrAMatrix) {
  Files f;
  auto s = open_text(f, "def Xform \"A\" {}\n");
  for (const char* p : {"", "A", "/A}", "/Nope", "/A.x", ".x"}) {
    auto m = usd_prim_world_transform(s, p);
    if (!m) {
      EXPECT_FALSE(m.error().text().empty()) << p;
    }
  }
}

TEST(UsdTransform, DecompositionSplitsOrFailsByTheChecks) {
  auto parts = *decompose_usd_transform(kIdentity4);
  EXPECT_EQ(parts.rotation, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_EQ(parts.scale, (std::array<double, 3>{1, 1, 1}));
  // "orient" (0, 2, 0, 0) as read: rows (1,0,0), (0,-7,0), (0,0,-7)
  Matrix4 o = {1, 0, 0, 0, 0, -7, 0, 0, 0, 0, -7, 0, 0, 0, 0, 1};
  parts = *decompose_usd_transform(o);
  expect_near3(parts.scale, {1, 7, 7});
  EXPECT_NEAR(parts.rotation[1], 1, 1e-12);
  Matrix4 mirror = kIdentity4;
  mirror[0] = -1;
  parts = *decompose_usd_transform(mirror);
  expect_near3(parts.scale, {-1, 1, 1});
  EXPECT_EQ(parts.rotation, (std::array<double, 4>{1, 0, 0, 0}));

  Matrix4 non_affine = kIdentity4, singular = kIdentity4, sheared = kIdentity4, inf = kIdentity4;
  non_affine[15] = 1 + 2e-10;
  singular[0] = 1e-11;
  sheared[4] = 2e-6;  // row 1 leans towards row 0
  inf[12] = INFINITY;
  struct Case {
    Matrix4 m;
    const char* error;
  } cases[] = {
      {non_affine, "cannot decompose non-affine USD transform"},
      {singular, "cannot decompose singular USD transform"},
      {sheared, "cannot decompose sheared USD transform"},
      {inf, "cannot decompose non-finite USD transform"},
  };
  for (auto& c : cases) EXPECT_EQ(decompose_usd_transform(c.m).error().text(), c.error);
}
