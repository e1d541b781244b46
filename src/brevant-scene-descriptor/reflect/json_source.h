#pragma once
// JSON text as a pull source: a single-pass tokenizer over a buffer, one byte
// of look-ahead, no document tree. Errors carry " at line L column C", the
// position of the last byte taken (or looked at, for syntax errors). At most
// 127 containers may be open at once; skipped values are not counted.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brevant-scene-descriptor/reflect/source.h"

namespace brevant_scene_descriptor::reflect {

class JsonSource final : public Source {
 public:
  explicit JsonSource(std::string_view text);

  // After the root value: only whitespace may follow.
  void finish();

  [[noreturn]] void fail(std::string message) override;
  [[noreturn]] void fail_at_next(std::string message) override;
  Kind peek() override;
  [[noreturn]] void invalid_type(std::string_view expected) override;
  bool read_bool() override;
  std::uint64_t read_uint(std::string_view type, std::uint64_t max) override;
  std::int64_t read_int(std::string_view type, std::int64_t min, std::int64_t max) override;
  double read_number(std::string_view type, bool single) override;
  void read_string(std::string& out, std::string_view expected) override;
  std::string_view read_packed(std::string_view expected, std::string& utf8_detail) override;
  bool read_null() override;
  void read_unit() override;
  Shape begin(Accept accept, std::string_view expected) override;
  bool next_element() override;
  void end_seq(std::size_t n) override;
  bool next_key(Ident& key, bool as_string) override;
  void begin_value() override;
  void skip_value() override;
  EnumHead begin_enum(std::string_view expected) override;
  void end_enum() override;
  // A value beyond the variant's count is "trailing characters" at that value.
  void end_tuple(std::size_t n, std::string_view) override { end_seq(n); }

 private:
  struct Number {
    enum { Unsigned, Signed, Float } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  // Skips whitespace; the next byte or -1 at the end. Most calls stand on a
  // significant byte already, so that case is inline.
  int ws() {
    if (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c > ' ') return c;
    }
    return skip_ws();
  }
  int skip_ws();
  [[noreturn]] void fail_at(std::size_t consumed, std::string message);
  [[noreturn]] void peek_fail(std::string message);  // at the looked-at byte
  void ident(std::string_view rest);
  Number parse_number();
  std::string_view parse_string(bool check_utf8);  // after the opening quote
  void enter();                                    // spends a nesting unit at '[' or '{'
  void close() { ++depth_, --open_; }
  // Steps to the next item of the innermost open list or object: false, having
  // closed it, at `closer`; else true with the item's first byte (-1 at the
  // end) in `c`, past the separator when an item came before.
  bool next_item(int& c, char closer, const char* eof, const char* separator);

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 128;
  // Per open container (at most 127): no element read yet.
  std::array<bool, 128> first_{};
  int open_ = 0;
  std::string scratch_;
};

}  // namespace brevant_scene_descriptor::reflect
