#pragma once
// The USD stage layer: a read-only, composed view of one USD file for the
// USD converter.
//
// Design: `UsdSceneStage` owns a shared handle on the reader's composed stage
// and the prim list of the opening traversal. Every read addresses a prim or
// property path on that handle and answers absent, a value or an error;
// values are folded once into `UsdAttrValue` and each typed read accepts a
// fixed set of its variants (one accept table). The schema readers are tables
// of attribute names gated by a type name or an API schema. Nothing here
// changes the stage; the transform caches are the only state and only grow.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "usd-reader/stage.h"

namespace brevant_usd_scene {

// One error value: a message, optionally wrapped in context texts.
struct UsdError {
  std::string message;
  std::vector<std::string> context;  // outermost first
  std::string text() const;
  UsdError with_context(std::string c) const;
};

template <class T>
using UsdResult = std::expected<T, UsdError>;

inline std::unexpected<UsdError> usd_error(std::string message) {
  return std::unexpected(UsdError{std::move(message), {}});
}

using Matrix4 = std::array<double, 16>;  // row by row; points are row vectors
inline constexpr Matrix4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct UsdSceneStage {
  std::string source_path;
  std::vector<std::string> prim_paths;
  std::shared_ptr<const usd_reader::Stage> stage;
  mutable std::unordered_map<std::string, Matrix4> local_transforms;
  mutable std::unordered_map<std::string, Matrix4> world_transforms;
};

struct UsdCompositionDiagnostic {
  std::string kind;
  std::string message;
  std::optional<std::string> detail;
};

UsdResult<UsdSceneStage> open_usd_scene_stage(const std::string& path);
std::vector<UsdCompositionDiagnostic> collect_usd_stage_items(const UsdSceneStage& stage);
UsdCompositionDiagnostic to_usd_composition_diagnostic(usd_reader::CompositionError e);

// One note of the per-prim list the converter owns.
struct UsdUnsupportedFeature {
  std::string prim_path;
  std::string feature;
  std::string detail;
  bool operator==(const UsdUnsupportedFeature&) const = default;
};
using UsdUnsupportedList = std::vector<UsdUnsupportedFeature>;

void push_usd_unsupported_attribute(UsdUnsupportedList& list, const std::string& prim_path,
                                    const std::string& feature, const std::string& attribute);

}  // namespace brevant_usd_scene
