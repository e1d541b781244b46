#pragma once
// A kvx document read from a file into one validated World: the document's
// paths resolved against the file's directory, its includes merged, then the
// merged world checked before anyone sees it.
//
// Checks, in order, stopping at the first: duplicate names, the asset
// catalogues, the bodies and geometry inertials, the splats' asset names. A
// failure is Parse "Scene validation failed: <check's message>".
//
// Merging included files is not built yet: a document with a non-empty
// include list is refused with Parse "kvx includes are not supported yet:
// `<path>`" before any included file is read.

#include <expected>
#include <filesystem>

#include "common-compiler/file_reader.h"
#include "kvx-loader/document.h"

namespace kvx_loader {

// Validates the merged world, logs "KVX loaded successfully: <path>" (info,
// target "kvx_loader::reader") and sets the world's source_path to `path`
// exactly as given.
std::expected<World, LoadError> load_kvx_includes(KvxX document, const std::filesystem::path& path,
                                                  common_compiler::AssetReader& reader);

// The checks above on their own; the error text is the check's message.
std::expected<void, std::string> validate_loaded_world(const World& world);

}  // namespace kvx_loader
