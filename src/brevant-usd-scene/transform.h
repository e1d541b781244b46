#pragma once
// Local and world transforms from transform operations, and their split into
// translation, rotation and scale.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "brevant-usd-scene/attr.h"

namespace brevant_usd_scene {

struct UsdXformOpValue {
  enum class Kind { Absent, Number, Vector3, Quaternion, Matrix4 };
  Kind kind = Kind::Absent;
  std::array<double, 16> v{};  // Number: v[0]; Vector3: v[0..2]; Quaternion: w, x, y, z
};

struct UsdXformOp {
  UsdXformOpValue value;
  std::string kind;
  bool inverse = false;
};

struct UsdTransformParts {
  std::array<double, 4> rotation{1, 0, 0, 0};  // w, x, y, z with w >= 0
  std::array<double, 3> translation{};
  std::array<double, 3> scale{1, 1, 1};
};

Matrix4 multiply(const Matrix4& a, const Matrix4& b);
std::array<double, 3> transform_point(const Matrix4& m, const std::array<double, 3>& p);

UsdResult<Matrix4> usd_prim_world_transform(const UsdSceneStage& s, const std::string& path);
UsdResult<Matrix4> usd_prim_local_transform(const UsdSceneStage& s, const std::string& path);
UsdResult<Matrix4> compute_usd_local_transform(const UsdPrimHandle& prim);
UsdRead<std::vector<std::string>> read_usd_xform_op_order(const UsdPrimHandle& prim);
UsdResult<bool> usd_resets_xform_stack(const UsdPrimHandle& prim);
UsdResult<UsdXformOp> read_usd_xform_op(const UsdPrimHandle& prim, const std::string& entry);
UsdResult<UsdTransformParts> decompose_usd_transform(const Matrix4& m);

}  // namespace brevant_usd_scene
