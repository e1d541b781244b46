#include "brevant-scene-descriptor/scene_descriptor.h"

namespace brevant_scene_descriptor {

std::string JsonReadError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The document entries are compiled once here; other translation units use
// the templates only for the records they read on their own.
std::expected<World, JsonReadError> parse_world_json(std::string_view text) {
  return read_json<World>(text);
}
std::expected<KvxX, JsonReadError> parse_kvxx_json(std::string_view text) {
  return read_json<KvxX>(text);
}
std::expected<World, ReadError> read_world_msgpack(std::span<const std::uint8_t> bytes) {
  return read_msgpack<World>(bytes);
}
std::expected<KvxX, ReadError> read_kvxx_msgpack(std::span<const std::uint8_t> bytes) {
  return read_msgpack<KvxX>(bytes);
}

}  // namespace brevant_scene_descriptor
