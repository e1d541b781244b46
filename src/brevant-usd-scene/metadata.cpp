#include "brevant-usd-scene/scan.h"

namespace brevant_usd_scene {

UsdRead<double> read_usd_meters_per_unit(const UsdSceneStage& s) {
  auto v = s.stage->stage_metadata("metersPerUnit");
  if (!v) return std::nullopt;
  if (v->is_scalar(usd_reader::Scalar::Float) || v->is_scalar(usd_reader::Scalar::Double))
    return v->reals()[0];
  return usd_error("expected numeric metersPerUnit stage metadata, got " + v->debug());
}

UsdResult<std::string> read_usd_up_axis(const UsdSceneStage& s) {
  auto v = s.stage->stage_metadata("upAxis");
  if (v && (v->is_scalar(usd_reader::Scalar::Token) || v->is_scalar(usd_reader::Scalar::String)))
    return v->texts()[0];
  return std::string("Y");
}

std::optional<std::string> read_usd_default_prim(const UsdSceneStage& s) {
  std::string t = s.stage->default_prim();
  if (t.empty()) return std::nullopt;
  if (t[0] == '/') return t;
  return "/" + t;
}

UsdResult<std::vector<std::string>> read_usd_root_prim_names(const UsdSceneStage& s) {
  return s.stage->children("/");
}

}  // namespace brevant_usd_scene
