#pragma once
// `package://<package>/<path>` URIs in mesh and texture file names, and the
// two lexical path helpers the manifest search uses. Nothing here touches
// the file system; an asset path may never climb out of its package.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/assets.h"
#include "urdf2kvx/error.h"

namespace urdf {

// Package name -> its root, relative to the URDF file's directory ("", "..",
// "../..").
using PackageRoots = std::map<std::string, std::filesystem::path, std::less<>>;

struct NotPackageUri {};
// Not a package URI (left as is), the resolved path, or the refusal.
using PackageUriResult = std::variant<NotPackageUri, std::filesystem::path, UrdfError>;

PackageUriResult resolve_package_uri(std::string_view text, const PackageRoots& roots);

// Checks the <path> of `uri` and returns it normalised (segments joined by
// "/"); refuses a drive prefix, an absolute path, an empty one and ".."
// above the package root.
std::expected<std::filesystem::path, UrdfError> validate_package_asset_path(std::string_view uri,
                                                                            std::string_view path);

// Rewrites every package URI among the mesh paths, then the texture file
// paths; stops at the first refusal. The URIs whose package no root names
// are added to `unknown` when given.
std::expected<void, UrdfError> resolve_urdf_package_uris(
    brevant_scene_descriptor::AssetSpecs& assets, const PackageRoots& roots,
    std::vector<std::string>* unknown = nullptr);

// The scene loaders' one lexical normalisation (kavel_utils::normalize_path):
// drops ".", resolves ".." against the previous name, keeps a leading ".."
// of a relative path and drops one above the root.
std::filesystem::path normalize_lexically(const std::filesystem::path& p);

// One ".." per component that `from` has beyond `to` (meant for `to` an
// ancestor of `from`); the empty path otherwise.
std::filesystem::path relative_path_between(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

}  // namespace urdf
