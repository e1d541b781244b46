#pragma once
// MessagePack bytes as a pull source. Keys may be field positions and variants
// may be given by index; a byte string stands for a sequence of its bytes where
// a record, list or fixed array is expected. At most 1023 arrays and maps may
// be open at once.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/reflect/source.h"

namespace brevant_scene_descriptor::reflect {

class MsgpackSource final : public Source {
 public:
  explicit MsgpackSource(std::span<const std::uint8_t> bytes);

  [[noreturn]] void fail(std::string message) override;
  Kind peek() override;
  [[noreturn]] void invalid_type(std::string_view expected) override;
  bool read_bool() override;
  std::uint64_t read_uint(std::string_view type, std::uint64_t max) override;
  std::int64_t read_int(std::string_view type, std::int64_t min, std::int64_t max) override;
  double read_number(std::string_view type, bool single) override;
  bool try_read_f32s(float* out, std::size_t n) override;
  void read_string(std::string& out, std::string_view expected) override;
  std::string_view read_packed(std::string_view expected, std::string& utf8_detail) override;
  bool read_null() override;
  void read_unit() override;
  Shape begin(Accept accept, std::string_view expected) override;
  std::size_t size_hint() const override { return frames_.empty() ? 0 : frames_.back().remaining; }
  bool next_element() override;
  void end_seq(std::size_t n) override;
  bool next_key(Ident& key, bool as_string) override;
  void begin_value() override {}
  void skip_value() override;
  EnumHead begin_enum(std::string_view expected) override;
  void end_enum() override {}

 private:
  struct Frame {
    std::uint32_t remaining;
    bool bytes;  // a byte string read as a sequence of its bytes
    const std::uint8_t* data;
  };
  // A scalar decoded from one marker and its payload.
  struct Scalar {
    enum Type { Nil, Bool, UInt, Int, F32, F64 } type;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  std::uint8_t marker();  // consumes one marker byte
  std::uint64_t be(std::size_t n);
  std::string_view payload(std::size_t n);
  bool is_scalar(std::uint8_t m) const;
  Scalar scalar(std::uint8_t m);  // m consumed
  std::string describe_scalar(const Scalar& v);
  std::uint32_t container_len(std::uint8_t m);
  std::string_view str_or_bin(std::uint8_t m);
  [[noreturn]] void refuse(std::uint8_t m, std::string_view expected);  // m consumed
  [[noreturn]] void wrong_marker(std::uint8_t m);
  void spend();
  bool take_pending(std::uint8_t& byte);
  // A pending byte where `expected` is asked for: an integer of the wrong type.
  void refuse_pending(std::string_view expected);
  Scalar next_scalar();        // from a marker that must start a scalar
  Scalar pending_or_scalar();  // the pending byte as an unsigned integer, or next_scalar()
  Ident identifier(std::string_view expected);

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  int depth_ = 1024;
  std::vector<Frame> frames_;
  bool pending_ = false;  // next value is a byte of a byte-string sequence
  std::uint8_t pending_byte_ = 0;
  std::string scratch_;
};

}  // namespace brevant_scene_descriptor::reflect
