#pragma once
// Loading a scene source into a validated World.
//
// The loader checks the source and hands it to the front end of its kind:
// kvx JSON and MessagePack documents are read here (kvx-loader), MJCF by its
// compile, URDF by the URDF import and USD files by the USD converter.
// Every failure is a LoadError value naming the file where there is one.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "brevant-scene-descriptor/world.h"
#include "kavelune/load/scene_source.h"

namespace kavelune {

using brevant_scene_descriptor::World;

// Dispatch by kind (the source is consumed):
//  * unrecognised format: InvalidExtension with its path;
//  * Mjcf: Parse "MJCF scenes are not supported yet", ": `<path>`" added
//    when there is a path;
//  * Urdf: the URDF import with the path (package manifests found above
//    it through the reader), its error as a LoadError;
//  * Usd: resolve_filesystem_source(path, "USD"), then the USD converter
//    (kvx_loader::convert_usd_file: Compile "failed to compile USD `<path>`:
//    <text>" on failure, composition diagnostics logged);
//  * Kvx: a path is required ("KVX"); logs "Loading KVX from buffer: <path>"
//    (info, target "kvx_loader"); the document form by the file name; then
//    the document's includes and validation (kvx_loader::load_kvx_includes);
//  * Kvxb: the same with "KVXB", "Loading KVX from msgpack buffer: <path>"
//    and the MessagePack decoder.
std::expected<World, LoadError> load_scene_source(SceneSource source);

// load_scene_source on the calling thread. A load started while another is
// under way on the same thread is fatal.
std::expected<World, LoadError> block_on_scene_load(SceneSource source);

// The kind by the path's extension (else InvalidExtension, nothing read),
// the whole file through `reader` (IoError; not for USD, which opens its
// stage by path), then block_on_scene_load.
std::expected<World, LoadError> block_on_scene_load_from_path(std::filesystem::path path,
                                                              common_compiler::AssetReader& reader);

// The entry points, all reading further files from the local file system.
std::expected<World, LoadError> load_world_from_str(
    const std::optional<std::filesystem::path>& path, std::string_view text, SceneKind kind);
std::expected<World, LoadError> load_world_from_msgpack(
    const std::optional<std::filesystem::path>& path, std::span<const std::uint8_t> bytes);
std::expected<World, LoadError> load_world_from_file(const std::filesystem::path& path);

// The directory a World's relative asset paths resolve against when it is
// compiled: the parent of its source path, the empty path without one. A
// source path with no parent ("" or "/") is Parse "Path has no parent: <path>".
std::expected<std::filesystem::path, LoadError> descriptor_base_directory(const World& world);

}  // namespace kavelune
