#pragma once
// A kvx document read from a file into one validated World: the document's
// paths resolved against the file's directory, every included file (of any
// model format) read, placed under its include name and pose and merged,
// then the merged world checked before anyone sees it.
//
// Each merge validates the world it produced, so a clash brought in by an
// include fails at that include ("Failed to merge kvx: <check's message>",
// with the include chain). The final checks, in order, stopping at the
// first: duplicate names, the asset catalogues, the bodies and geometry
// inertials, the splats' asset names. A failure is Parse "Scene validation
// failed: <check's message>".

#include <expected>
#include <filesystem>

#include "common-compiler/file_reader.h"
#include "kvx-loader/document.h"
#include "kvx-loader/includes.h"

namespace kvx_loader {

// Merges the document's includes into its world (walk_kvx_document with
// merge_include), validates the merged world, logs "KVX loaded successfully: <path>" (info,
// target "kvx_loader::reader") and sets the world's source_path to `path`
// exactly as given.
std::expected<World, LoadError> load_kvx_includes(KvxX document, const std::filesystem::path& path,
                                                  common_compiler::AssetReader& reader);

// The merge step of the include walk: the include composed with its parent
// (name, pose, switches), the loaded world suffixed, placed and merged into
// `target`. A failed merge is Parse with the merge's text. Returns the
// included file's effective include.
std::expected<Include, LoadError> merge_include(const Include& parent, const Include& include,
                                                World&& loaded, World& target);

// The checks above on their own; the error text is the check's message.
std::expected<void, std::string> validate_loaded_world(const World& world);

}  // namespace kvx_loader
