#pragma once
// kvx scene schema: every record of a scene document, one reflection engine
// that reads, prints and merges them, and the JSON and MessagePack sources.
//
// Design:
//  * Records are plain structs; each declares a field table (serialised
//    name, member, absence rule) and each enumeration a variant table
//    (reflect/schema.h). The reading engine (reflect/read.h), the debug text
//    form (reflect/debug.h) and the merge (merge.h) run over those tables;
//    nothing reads, prints or merges a record by hand.
//  * Reading pulls values from a Source (reflect/source.h): JSON text or
//    MessagePack bytes, single pass, no document tree. A read ends at the
//    first error, which comes back as JsonReadError (message, line, column)
//    or, for the binary form, ReadError with the exact text.
//  * Threading: reads share no state; any number may run at once.
//  * Compile cost: the engine is instantiated once per record family, in its
//    own unit (instances.h); other units call those instances.
//  * Invariant: the default-constructed record holds exactly the values
//    absent fields take (field defaults and record-level defaults alike).
//  * Rejected: per-record hand-written readers (hundreds of near-copies) and
//    a DOM library (no exact texts, positions or single pass).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "brevant-scene-descriptor/instances.h"
#include "brevant-scene-descriptor/merge.h"
#include "brevant-scene-descriptor/reflect/debug.h"
#include "brevant-scene-descriptor/reflect/json_source.h"
#include "brevant-scene-descriptor/reflect/msgpack_source.h"
#include "brevant-scene-descriptor/reflect/read.h"
#include "brevant-scene-descriptor/world.h"

namespace brevant_scene_descriptor {

// The first fault of a binary (MessagePack) read: its text, no position.
struct ReadError {
  std::string message;
  const std::string& text() const { return message; }
};

// The first fault of a JSON read: the message and where it was found (line
// from 1; column 0 before the first byte of a line). Its text is
// "<message> at line L column C".
struct JsonReadError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string text() const;
  bool operator==(const JsonReadError&) const = default;
};

// Reads one value of any described type (record, enumeration, list...) as the
// whole document: only whitespace may follow it.
template <class T>
std::expected<T, JsonReadError> read_json(std::string_view text) {
  T out{};
  try {
    reflect::JsonSource src(text);
    reflect::read_value(src, out);
    src.finish();
  } catch (reflect::ReadFailure& f) {
    return std::unexpected(JsonReadError{std::move(f.message), f.line, f.column});
  }
  return out;
}

template <class T>
std::expected<T, ReadError> read_msgpack(std::span<const std::uint8_t> bytes) {
  T out{};
  try {
    reflect::MsgpackSource src(bytes);
    reflect::read_value(src, out);
  } catch (reflect::ReadFailure& f) {
    return std::unexpected(ReadError{std::move(f.message)});
  }
  return out;
}

// Document entries. The simulator, the desktop app and the scene-file loader
// read documents through the same engine with the same texts; their entry
// names are aliases of these two.
std::expected<World, JsonReadError> parse_world_json(std::string_view text);
std::expected<KvxX, JsonReadError> parse_kvxx_json(std::string_view text);
inline std::expected<World, JsonReadError> parse_world_json_app(std::string_view text) {
  return parse_world_json(text);
}
inline std::expected<World, JsonReadError> parse_world_json_loader(std::string_view text) {
  return parse_world_json(text);
}
inline std::expected<KvxX, JsonReadError> parse_kvxx_json_app(std::string_view text) {
  return parse_kvxx_json(text);
}
inline std::expected<KvxX, JsonReadError> parse_kvxx_json_loader(std::string_view text) {
  return parse_kvxx_json(text);
}

std::expected<World, ReadError> read_world_msgpack(std::span<const std::uint8_t> bytes);
std::expected<KvxX, ReadError> read_kvxx_msgpack(std::span<const std::uint8_t> bytes);

// Debug text form of any record or enumeration; also reachable through
// kavel_utils::append_debug / debug_string.
template <class T>
requires(reflect::IsRecord<T> || reflect::IsEnum<T>) void kavel_debug(std::string& out,
                                                                      const T& v) {
  reflect::debug_value(out, v);
}

template <class T>
std::string debug_text(const T& v) {
  std::string out;
  reflect::debug_value(out, v);
  return out;
}

}  // namespace brevant_scene_descriptor
