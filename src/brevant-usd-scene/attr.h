#pragma once
// Typed attribute access and schema checks over the composed stage.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brevant-usd-scene/usd_scene.h"

namespace brevant_usd_scene {

// A prim path (prim part only) or a property path, with the stage it lives on.
struct UsdPrimHandle {
  std::string path;
  std::shared_ptr<const usd_reader::Stage> stage;
};
struct UsdAttrHandle {
  std::string path;  // property path, or a prim path when none could be formed
  std::shared_ptr<const usd_reader::Stage> stage;
};

// The stage layer's own value kinds; `kind` selects the payload member used.
struct UsdAttrValue {
  enum class Kind : std::uint8_t {
    Bool,
    Int,
    UInt,
    IntVec,
    UIntVec,
    Float,
    FloatVec,
    Double,
    DoubleVec,
    String,
    Token,
    AssetPath,
    StringVec,
    TokenVec,
    PathVec,
    Quat,
    Vec3,
    Vec2fVec,
    Vec3fVec,
    Other,
  };
  Kind kind = Kind::Other;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::vector<std::int64_t> ints;
  std::vector<std::uint64_t> uints;
  std::vector<float> floats;
  std::vector<double> doubles;
  std::string text;  // String, Token, AssetPath, Other
  std::vector<std::string> texts;
  std::array<double, 4> quat{};  // w, x, y, z
  std::array<double, 3> vec3{};
  std::vector<std::array<float, 2>> vec2f;
  std::vector<std::array<float, 3>> vec3f;

  std::string debug() const;
};

// A typed read: absent, a value, or an error.
template <class T>
using UsdRead = UsdResult<std::optional<T>>;

UsdAttrValue to_usd_attr_value(const usd_reader::Value& v);

UsdPrimHandle usd_prim_handle(const UsdSceneStage& s, const std::string& path);
// The attribute handle "<prim>.<name>" or the reader's refusal.
UsdResult<UsdAttrHandle> usd_prim_attribute_checked(const UsdPrimHandle& prim,
                                                    const std::string& name);
// The same, the prim's own path standing in when the path cannot be formed.
UsdAttrHandle usd_prim_attribute(const UsdPrimHandle& prim, const std::string& name);
UsdResult<std::string> usd_path_from_text(std::string text);

UsdRead<std::string> usd_prim_type_name(const UsdSceneStage& s, const std::string& path);
UsdRead<UsdPrimHandle> usd_prim_of_type(const UsdSceneStage& s, const std::string& path,
                                        const std::string& type);
UsdRead<UsdPrimHandle> usd_prim_with_any_api(const UsdSceneStage& s, const std::string& path,
                                             const std::vector<std::string>& apis);
UsdResult<bool> usd_prim_has_api(const UsdPrimHandle& prim, const std::string& api);
UsdResult<std::vector<std::string>> usd_prim_api_schemas(const UsdPrimHandle& prim);

// The composed default value, folded.
UsdRead<UsdAttrValue> read_usd_attr_value(const UsdAttrHandle& h);
UsdRead<bool> read_usd_attr_bool(const UsdAttrHandle& h);
UsdRead<std::int64_t> read_usd_attr_int64(const UsdAttrHandle& h);
UsdRead<double> read_usd_attr_double(const UsdAttrHandle& h);
UsdRead<std::string> read_usd_attr_text(const UsdAttrHandle& h);
UsdRead<std::array<double, 3>> read_usd_attr_vec3(const UsdAttrHandle& h);
UsdRead<std::array<double, 4>> read_usd_attr_quat(const UsdAttrHandle& h);
UsdRead<std::vector<std::int64_t>> read_usd_attr_int64_list(const UsdAttrHandle& h);
UsdRead<std::vector<std::array<float, 3>>> read_usd_attr_vec3f_list(const UsdAttrHandle& h);
UsdResult<bool> usd_attr_has_value(const UsdAttrHandle& h);

// Relationship targets or attribute connections, in stage paths.
UsdResult<std::vector<std::string>> read_usd_targets(const UsdAttrHandle& h);

}  // namespace brevant_usd_scene
