#include "brevant-scene-descriptor/testing/writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

namespace brevant_scene_descriptor::testing {

// ---- JSON ------------------------------------------------------------------

void JsonSink::before_value() {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.after_key) {
    f.after_key = false;
    return;
  }
  if (!f.first) out_ += ',';
  f.first = false;
}

void JsonSink::quoted(std::string_view s) {
  out_ += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out_ += "\\u00";
      out_ += kHex[u >> 4];
      out_ += kHex[u & 15];
    } else {
      out_ += c;
    }
  }
  out_ += '"';
}

void JsonSink::null() {
  before_value();
  out_ += "null";
}
void JsonSink::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}
void JsonSink::uint(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}
void JsonSink::sint(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}
void JsonSink::f32(float v) {
  // Printed as the exact double: reading it back and narrowing gives `v`.
  f64(static_cast<double>(v));
}
void JsonSink::f64(double v) {
  if (!std::isfinite(v)) throw WriteError("JSON cannot hold the number " + std::to_string(v));
  before_value();
  std::array<char, 64> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  const std::string_view text(buf.data(), r.ptr);
  out_ += text;
  // A float literal keeps the sign of zero and reads as a float.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}
void JsonSink::string(std::string_view v) {
  before_value();
  quoted(v);
}
void JsonSink::bytes(std::span<const std::uint8_t>) {
  throw WriteError("JSON cannot hold a byte string");
}
void JsonSink::begin_array(std::size_t) {
  before_value();
  out_ += '[';
  frames_.push_back({});
}
void JsonSink::end_array() {
  frames_.pop_back();
  out_ += ']';
}
void JsonSink::begin_map(std::size_t) {
  before_value();
  out_ += '{';
  frames_.push_back({});
}
void JsonSink::end_map() {
  frames_.pop_back();
  out_ += '}';
}
void JsonSink::key(std::string_view name) {
  Frame& f = frames_.back();
  if (!f.first) out_ += ',';
  f.first = false;
  quoted(name);
  out_ += ':';
  f.after_key = true;
}
void JsonSink::key_index(std::uint64_t) {
  throw WriteError("JSON keys are names, not positions");
}

// ---- MessagePack -------------------------------------------------------------

void MsgpackSink::be(std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void MsgpackSink::null() {
  out_.push_back(0xc0);
}
void MsgpackSink::boolean(bool v) {
  out_.push_back(v ? 0xc3 : 0xc2);
}
void MsgpackSink::uint(std::uint64_t v) {
  if (v <= 0x7f) {
    out_.push_back(static_cast<std::uint8_t>(v));
  } else if (v <= 0xff) {
    out_.push_back(0xcc);
    be(v, 1);
  } else if (v <= 0xffff) {
    out_.push_back(0xcd);
    be(v, 2);
  } else if (v <= 0xffffffffu) {
    out_.push_back(0xce);
    be(v, 4);
  } else {
    out_.push_back(0xcf);
    be(v, 8);
  }
}
void MsgpackSink::sint(std::int64_t v) {
  if (v >= 0) return uint(static_cast<std::uint64_t>(v));
  if (v >= -32) {
    out_.push_back(static_cast<std::uint8_t>(v));
  } else if (v >= INT8_MIN) {
    out_.push_back(0xd0);
    be(static_cast<std::uint64_t>(v), 1);
  } else if (v >= INT16_MIN) {
    out_.push_back(0xd1);
    be(static_cast<std::uint64_t>(v), 2);
  } else if (v >= INT32_MIN) {
    out_.push_back(0xd2);
    be(static_cast<std::uint64_t>(v), 4);
  } else {
    out_.push_back(0xd3);
    be(static_cast<std::uint64_t>(v), 8);
  }
}
// A whole number goes in its smallest integer encoding, as a general encoder
// writes it (the reader converts it back exactly); -0.0 stays a float.
bool MsgpackSink::as_integer(double v) {
  if (v != std::trunc(v) || v < -2147483648.0 || v > 4294967295.0 || (v == 0 && std::signbit(v))) {
    return false;  // a fraction, NaN, an infinity, far out, or -0.0
  }
  if (v < 0)
    sint(static_cast<std::int64_t>(v));
  else
    uint(static_cast<std::uint64_t>(v));
  return true;
}
void MsgpackSink::f32(float v) {
  if (as_integer(v)) return;
  out_.push_back(0xca);
  be(std::bit_cast<std::uint32_t>(v), 4);
}
void MsgpackSink::f64(double v) {
  if (as_integer(v)) return;
  out_.push_back(0xcb);
  be(std::bit_cast<std::uint64_t>(v), 8);
}
void MsgpackSink::string(std::string_view v) {
  const std::size_t n = v.size();
  if (n <= 31) {
    out_.push_back(static_cast<std::uint8_t>(0xa0 | n));
  } else if (n <= 0xff) {
    out_.push_back(0xd9);
    be(n, 1);
  } else if (n <= 0xffff) {
    out_.push_back(0xda);
    be(n, 2);
  } else {
    out_.push_back(0xdb);
    be(n, 4);
  }
  out_.insert(out_.end(), v.begin(), v.end());
}
void MsgpackSink::bytes(std::span<const std::uint8_t> v) {
  const std::size_t n = v.size();
  if (n <= 0xff) {
    out_.push_back(0xc4);
    be(n, 1);
  } else if (n <= 0xffff) {
    out_.push_back(0xc5);
    be(n, 2);
  } else {
    out_.push_back(0xc6);
    be(n, 4);
  }
  out_.insert(out_.end(), v.begin(), v.end());
}
void MsgpackSink::begin_array(std::size_t n) {
  if (n <= 15) {
    out_.push_back(static_cast<std::uint8_t>(0x90 | n));
  } else if (n <= 0xffff) {
    out_.push_back(0xdc);
    be(n, 2);
  } else {
    out_.push_back(0xdd);
    be(n, 4);
  }
}
void MsgpackSink::begin_map(std::size_t n) {
  if (n <= 15) {
    out_.push_back(static_cast<std::uint8_t>(0x80 | n));
  } else if (n <= 0xffff) {
    out_.push_back(0xde);
    be(n, 2);
  } else {
    out_.push_back(0xdf);
    be(n, 4);
  }
}

std::span<const NamedForm> msgpack_forms() {
  static const NamedForm kForms[] = {
      {"by name", {RecordForm::ByName, false, false, false}},
      {"by position, variant indices", {RecordForm::ByPosition, true, false, false}},
      {"arrays, packed vectors", {RecordForm::Arrays, false, true, false}},
      {"by name, defaults left out, packed", {RecordForm::ByName, false, true, true}},
      {"arrays, defaults left out, variant indices", {RecordForm::Arrays, true, false, true}},
  };
  return kForms;
}

}  // namespace brevant_scene_descriptor::testing
