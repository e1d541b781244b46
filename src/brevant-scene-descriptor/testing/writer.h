#pragma once
// A writer of scene records for tests and benchmarks: the JSON form and the
// MessagePack forms (keys by name, by position, records as arrays; unit
// variants by name or index; vector lists packed or not), all driven by the
// records' tables like the reader. The product only reads documents; this
// writer exists to feed round trips, benchmarks and damaged-input seeds.
//
// A value a form cannot hold (a non-finite number in JSON, a key position in
// JSON) throws WriteError. With omit_defaults, fields at their default are
// left out where the reader restores them.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brevant-scene-descriptor/scene_descriptor.h"

namespace brevant_scene_descriptor::testing {

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class RecordForm : std::uint8_t { ByName, ByPosition, Arrays };

struct WriteOptions {
  RecordForm records = RecordForm::ByName;
  bool variant_index = false;   // MessagePack: variants by position
  bool packed_vectors = false;  // MessagePack: vector lists as one byte string
  bool omit_defaults = false;   // leave out fields the reader would default
};

// Where the engine puts values; one per document form.
class Sink {
 public:
  explicit Sink(const WriteOptions& options) : options_(options) {}
  virtual ~Sink() = default;
  const WriteOptions& options() const { return options_; }
  virtual bool is_json() const = 0;

  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void uint(std::uint64_t v) = 0;
  virtual void sint(std::int64_t v) = 0;
  virtual void f32(float v) = 0;
  virtual void f64(double v) = 0;
  virtual void string(std::string_view v) = 0;
  virtual void bytes(std::span<const std::uint8_t> v) = 0;
  virtual void begin_array(std::size_t n) = 0;
  virtual void end_array() = 0;
  virtual void begin_map(std::size_t n) = 0;
  virtual void end_map() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void key_index(std::uint64_t index) = 0;

 private:
  WriteOptions options_;
};

class JsonSink final : public Sink {
 public:
  JsonSink(std::string& out, const WriteOptions& options) : Sink(options), out_(out) {}
  bool is_json() const override { return true; }
  void null() override;
  void boolean(bool v) override;
  void uint(std::uint64_t v) override;
  void sint(std::int64_t v) override;
  void f32(float v) override;
  void f64(double v) override;
  void string(std::string_view v) override;
  void bytes(std::span<const std::uint8_t> v) override;
  void begin_array(std::size_t n) override;
  void end_array() override;
  void begin_map(std::size_t n) override;
  void end_map() override;
  void key(std::string_view name) override;
  void key_index(std::uint64_t index) override;

 private:
  struct Frame {
    bool first = true;
    bool after_key = false;
  };
  void before_value();
  void quoted(std::string_view s);
  std::string& out_;
  std::vector<Frame> frames_;
};

class MsgpackSink final : public Sink {
 public:
  MsgpackSink(std::vector<std::uint8_t>& out, const WriteOptions& options)
      : Sink(options), out_(out) {}
  bool is_json() const override { return false; }
  void null() override;
  void boolean(bool v) override;
  void uint(std::uint64_t v) override;
  void sint(std::int64_t v) override;
  void f32(float v) override;
  void f64(double v) override;
  void string(std::string_view v) override;
  void bytes(std::span<const std::uint8_t> v) override;
  void begin_array(std::size_t n) override;
  void end_array() override {}
  void begin_map(std::size_t n) override;
  void end_map() override {}
  void key(std::string_view name) override { string(name); }
  void key_index(std::uint64_t index) override { uint(index); }

 private:
  void be(std::uint64_t v, int n);
  bool as_integer(double v);
  std::vector<std::uint8_t>& out_;
};

// The engine; instantiated once per record family in this library.
template <class T>
void write_value(Sink& sink, const T& v);

template <class T>
std::string to_json(const T& v, const WriteOptions& options = {}) {
  std::string out;
  JsonSink sink(out, options);
  write_value(sink, v);
  return out;
}

template <class T>
std::vector<std::uint8_t> to_msgpack(const T& v, const WriteOptions& options = {}) {
  std::vector<std::uint8_t> out;
  MsgpackSink sink(out, options);
  write_value(sink, v);
  return out;
}

// The MessagePack forms a round trip goes through, with a name for messages.
struct NamedForm {
  const char* name;
  WriteOptions options;
};
std::span<const NamedForm> msgpack_forms();

}  // namespace brevant_scene_descriptor::testing

// Each family's records are written by the one unit that instantiates them.
#define KVX_WRITER_EXTERN(T) extern template void testing::write_value<T>(testing::Sink&, const T&);
#define KVX_WRITER_DEFINE(T) template void testing::write_value<T>(testing::Sink&, const T&);

namespace brevant_scene_descriptor {
KVX_FOR_EACH_FAMILY(KVX_APPLY_FAMILY, KVX_WRITER_EXTERN, KVX_WRITER_EXTERN)
}  // namespace brevant_scene_descriptor
