#pragma once
// Loading a scene source straight into a compiled model: the load entry
// points of the World road followed by the model compile, against the
// directory of the scene file (or the empty path for a scene read from a
// string). Every failure, of the load or of the compile, is one LoadError;
// compile failures are Compile errors carrying the compile's text.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kavelune-core/anyset.h"
#include "kavelune/load/load_scene.h"

namespace kavelune {

// The World compiled against its source path's parent directory ("Path has
// no parent: <path>" when it has none).
std::expected<kavelune_core::AnySet, LoadError> build_model_from_descriptor(World world);

std::expected<kavelune_core::AnySet, LoadError> load_model_from_str(
    const std::optional<std::filesystem::path>& path, std::string_view text, SceneKind kind);

// The kind by the path's extension; a bare file name reads from the working
// directory.
std::expected<kavelune_core::AnySet, LoadError> load_model_from_file(
    const std::filesystem::path& path);

}  // namespace kavelune
