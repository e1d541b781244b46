#include "kvx-loader/document.h"

#include <fmt/format.h>

#include "common-compiler/model_format.h"
#include "kavel-utils/utf8.h"

namespace kvx_loader {
namespace bsd = brevant_scene_descriptor;
namespace reflect = brevant_scene_descriptor::reflect;
namespace {

std::string shown(const std::filesystem::path& p) {
  return kavel_utils::utf8_lossy(p.native());
}

LoadError in_file(const std::filesystem::path& path, std::string text) {
  return LoadError::parse(fmt::format("`{}`: {}", shown(path), text));
}

KvxX wrap(World world) {
  KvxX doc;
  doc.kvx = std::move(world);
  return doc;
}

// Looks at the root only: the first root key that belongs to a KvxX (by
// name, or position 0 holding an array), or a root array whose first value is
// an array (the include list). Malformed
// input stops the look; the full read then reports it.
RootShape root_shape(reflect::Source& src) {
  RootShape shape;
  try {
    const reflect::Kind kind = src.peek();
    if (kind == reflect::Kind::Seq) {
      src.begin(reflect::Accept::Seq, "");
      shape.kvxx = src.next_element() && src.peek() == reflect::Kind::Seq;
      return shape;
    }
    if (kind != reflect::Kind::Map) return shape;
    src.begin(reflect::Accept::Map, "");
    reflect::Ident key;
    while (src.next_key(key, false)) {
      if (!key.is_index && (key.name == "includes" || key.name == "kvx")) {
        shape.kvxx = true;
        shape.key = std::string(key.name);
        return shape;
      }
      src.begin_value();
      // Keys by position (binary form): a KvxX's field 0 is the include
      // list, a World's is its name.
      if (key.is_index && key.index == 0 && src.peek() == reflect::Kind::Seq) {
        shape.kvxx = true;
        return shape;
      }
      src.skip_value();
    }
  } catch (reflect::ReadFailure&) {
  }
  return shape;
}

}  // namespace

std::expected<World, LoadError> read_world_buffer_loader(std::string_view bytes) {
  auto r = bsd::parse_world_json_loader(bytes);
  if (!r) return std::unexpected(LoadError::parse(r.error().text()));
  return std::move(*r);
}

std::expected<KvxX, LoadError> read_kvxx_buffer_loader(std::string_view bytes) {
  auto r = bsd::parse_kvxx_json_loader(bytes);
  if (!r) return std::unexpected(LoadError::parse(r.error().text()));
  return std::move(*r);
}

RootShape json_root_shape(std::string_view bytes) {
  reflect::JsonSource src(bytes);
  return root_shape(src);
}

RootShape msgpack_root_shape(std::span<const std::uint8_t> bytes) {
  reflect::MsgpackSource src(bytes);
  return root_shape(src);
}

std::optional<std::string> form_key(const std::filesystem::path& path) {
  const auto stem = common_compiler::file_stem(path.native());
  if (!stem) return std::nullopt;
  return std::string(common_compiler::name_extension(*stem).value_or(*stem));
}

std::expected<KvxX, LoadError> parse_kvx_json_document(std::string_view bytes,
                                                       const std::filesystem::path& path) {
  const auto key = form_key(path);
  if (!key) return std::unexpected(LoadError::invalid_path(path, "path has no file stem"));
  bool as_kvxx;
  if (*key == "kvx") {
    const RootShape shape = json_root_shape(bytes);
    if (!shape.key.empty()) {
      return std::unexpected(in_file(
          path,
          "the file name selects a bare World, but the document has the key `" + shape.key + "`"));
    }
    as_kvxx = false;
  } else if (*key == "kvxx") {
    as_kvxx = true;
  } else {
    as_kvxx = json_root_shape(bytes).kvxx;
  }
  if (as_kvxx) {
    auto r = bsd::parse_kvxx_json_loader(bytes);
    if (!r) return std::unexpected(in_file(path, r.error().text()));
    return std::move(*r);
  }
  auto r = bsd::parse_world_json_loader(bytes);
  if (!r) return std::unexpected(in_file(path, r.error().text()));
  return wrap(std::move(*r));
}

std::expected<KvxX, LoadError> decode_kvx_msgpack(
    std::span<const std::uint8_t> bytes, const std::optional<std::filesystem::path>& path) {
  auto failed = [&](std::string text) {
    return std::unexpected(path ? in_file(*path, std::move(text))
                                : LoadError::parse(std::move(text)));
  };
  if (msgpack_root_shape(bytes).kvxx) {
    auto r = bsd::read_kvxx_msgpack(bytes);
    if (!r) return failed(std::move(r.error().message));
    return std::move(*r);
  }
  auto r = bsd::read_world_msgpack(bytes);
  if (!r) return failed(std::move(r.error().message));
  return wrap(std::move(*r));
}

}  // namespace kvx_loader
