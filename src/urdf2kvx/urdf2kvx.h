#pragma once
// urdf2kvx: URDF robot descriptions into the kvx `World`.
//
// Design:
//  * Reading: the URDF records (records.h) are tables of the one XML element
//    reader shared with MJCF (mjcf-parser/engine.h), read under a URDF policy:
//    attribute white space kept, lists that stop at text, unknown subtrees
//    dropped unwalked, URDF number and vector rules, and the URDF texts of
//    every failure. What the DOM parser does not check (repeated attributes,
//    unbound prefixes, unknown references) is checked in one iterative pass
//    before reading. Every record keeps the line and column of its element,
//    so that an error names the element at fault.
//  * Compiling (compile.h): materials, then one link tree per root built on
//    an explicit stack (children before parent), a "world" root fixed and
//    the other roots floating, joint names checked, transmissions turned
//    into actuators and default motors for the remaining joints.
//  * Loading: the package manifests above the file are read through the
//    caller's AssetReader, and `package://` URIs are rewritten lexically,
//    never leaving their package root. Warnings are logged only once the
//    load has succeeded.
//  * Threading: no state outside a call; loads may run at once.
//  * Rejected: silently dropping links that no root reaches (a typo in a
//    parent name loaded part of a robot as if whole); recursion per link
//    level (a long chain exhausted the stack).

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "common-compiler/file_reader.h"
#include "urdf2kvx/compile.h"
#include "urdf2kvx/error.h"
#include "urdf2kvx/package_uri.h"
#include "urdf2kvx/read.h"

namespace urdf {

// A read failure as the user sees it: with a source path,
// "Failed to parse URDF `<path>`: <text>".
UrdfError format_urdf_error(const ReadFailure& failure,
                            const std::optional<std::filesystem::path>& source);

// The world compiler, with `source_path` set to the source path unchanged.
std::expected<CompiledUrdf, UrdfError> compile_urdf(
    Robot robot, const std::optional<std::filesystem::path>& source);

// The package roots from the package.xml files in the source's directory and
// every directory above it (nearest wins); empty without a source path.
std::expected<PackageRoots, UrdfError> find_package_roots(
    const std::optional<std::filesystem::path>& source, common_compiler::AssetReader& reader);

struct UrdfLoad {
  bsd::World world;
  std::vector<Warning> warnings;
};
// Read, compile, find the package roots, resolve the package URIs; the
// warnings are returned, not logged.
std::expected<UrdfLoad, UrdfError> load_urdf_quiet(
    std::string_view bytes, const std::optional<std::filesystem::path>& source,
    common_compiler::AssetReader& reader);

// The same, logging the warnings under their targets after success.
std::expected<bsd::World, UrdfError> load_urdf(std::string_view bytes,
                                               const std::optional<std::filesystem::path>& source,
                                               common_compiler::AssetReader& reader);

}  // namespace urdf
