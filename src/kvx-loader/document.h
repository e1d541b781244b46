#pragma once
// kvx scene files: from the bytes of one file to its document.
//
// Design:
//  * A kvx JSON file holds a bare World or a KvxX (includes plus a World).
//    The file name's stem decides where it can ("kvx" a World, "kvxx" a
//    KvxX); otherwise the document's own shape decides: a root object
//    holding "includes" or "kvx" (binary form: or the key 0 holding an
//    array), or a root array whose first value is an array, is a KvxX and
//    reports its own errors. The shape rule replaces a
//    fallback that read a broken KvxX again as a World, which skipped both
//    keys and reported an empty scene as success.
//  * Every reading error names the file: "`<path>`: <reader text>".
//  * Includes (includes.h) are read depth first through an AssetReader on
//    one IncludeStack; the merge of each included world is the caller's step.
//  * Threading: nothing is shared between loads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "common-compiler/load_error.h"

namespace kvx_loader {

using brevant_scene_descriptor::KvxX;
using brevant_scene_descriptor::World;
using common_compiler::LoadError;

// Whole-buffer reads whose failure is a Parse error carrying the reader's
// display text ("<message> at line L column C").
std::expected<World, LoadError> read_world_buffer_loader(std::string_view bytes);
std::expected<KvxX, LoadError> read_kvxx_buffer_loader(std::string_view bytes);
inline std::expected<World, LoadError> read_world_buffer_app(std::string_view bytes) {
  return read_world_buffer_loader(bytes);
}
inline std::expected<KvxX, LoadError> read_kvxx_buffer_app(std::string_view bytes) {
  return read_kvxx_buffer_loader(bytes);
}

// What the root of a document looks like before it is read.
struct RootShape {
  bool kvxx = false;  // a KvxX by its shape
  std::string key;    // "includes" or "kvx" when a root object revealed it
};
RootShape json_root_shape(std::string_view bytes);
RootShape msgpack_root_shape(std::span<const std::uint8_t> bytes);

// The form key of a file name: the stem's own extension, else the stem;
// none when the path has no file name ("", "/", "x/..").
std::optional<std::string> form_key(const std::filesystem::path& path);

// A kvx JSON file's document, a bare World wrapped with no includes.
//  * no stem: InvalidPath "path has no file stem";
//  * key "kvx": a World; a root object holding "includes" or "kvx" is
//    refused: Parse "`<path>`: the file name selects a bare World, but the
//    document has the key `<key>`";
//  * key "kvxx": a KvxX;
//  * any other key: a KvxX when the shape says so, else a World;
//  * a reading error: Parse "`<path>`: <reader text>".
std::expected<KvxX, LoadError> parse_kvx_json_document(std::string_view bytes,
                                                       const std::filesystem::path& path);
inline std::expected<KvxX, LoadError> load_kvx_json_by_name(std::string_view bytes,
                                                            const std::filesystem::path& path) {
  return parse_kvx_json_document(bytes, path);
}
inline std::expected<KvxX, LoadError> load_kvx_json_by_name_loader(
    std::string_view bytes, const std::filesystem::path& path) {
  return parse_kvx_json_document(bytes, path);
}

// A kvx MessagePack document by its shape (as for JSON, without a name rule):
// a KvxX, or a World wrapped with no includes. A decoding error is Parse with
// the decoder's text, prefixed by "`<path>`: " when a path is given.
std::expected<KvxX, LoadError> decode_kvx_msgpack(
    std::span<const std::uint8_t> bytes, const std::optional<std::filesystem::path>& path = {});

}  // namespace kvx_loader
