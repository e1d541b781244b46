#include <filesystem>
#include <system_error>

#include "brevant-usd-scene/usd_scene.h"
#include "kavel-utils/utf8.h"

namespace brevant_usd_scene {

std::string UsdError::text() const {
  std::string out;
  for (auto& c : context) out += c + ": ";
  return out + message;
}

UsdError UsdError::with_context(std::string c) const {
  UsdError e = *this;
  e.context.insert(e.context.begin(), std::move(c));
  return e;
}

UsdResult<UsdSceneStage> open_usd_scene_stage(const std::string& path) {
  std::error_code ec;
  std::filesystem::path canon = std::filesystem::canonical(path, ec);
  if (ec) {
    return usd_error(ec.message() + " (os error " + std::to_string(ec.value()) +
                     "): " + kavel_utils::utf8_lossy(path));
  }
  std::string text = canon.string();
  if (!kavel_utils::is_valid_utf8(text))
    return usd_error("USD path is not valid UTF-8: " + kavel_utils::utf8_lossy(text));
  auto stage = usd_reader::Stage::open(text);
  if (!stage) return usd_error(stage.error());
  UsdSceneStage out;
  out.source_path = text;
  out.prim_paths = (*stage)->traverse();
  out.stage = std::move(*stage);
  return out;
}

UsdCompositionDiagnostic to_usd_composition_diagnostic(usd_reader::CompositionError e) {
  std::string detail = e.detail();
  return UsdCompositionDiagnostic{std::string(usd_reader::error_kind_name(e.kind)),
                                  std::move(e.message), std::move(detail)};
}

std::vector<UsdCompositionDiagnostic> collect_usd_stage_items(const UsdSceneStage& stage) {
  std::vector<UsdCompositionDiagnostic> out;
  for (auto e : stage.stage->errors()) out.push_back(to_usd_composition_diagnostic(std::move(e)));
  return out;
}

void push_usd_unsupported_attribute(UsdUnsupportedList& list, const std::string& prim_path,
                                    const std::string& feature, const std::string& attribute) {
  list.push_back({prim_path, feature, attribute});
}

}  // namespace brevant_usd_scene
