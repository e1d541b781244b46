#include "brevant-scene-descriptor/reflect/msgpack_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brevant_scene_descriptor::reflect {
namespace {

std::string marker_name(std::uint8_t m) {
  if (m <= 0x7f) return "FixPos(" + std::to_string(m) + ")";
  if (m <= 0x8f) return "FixMap(" + std::to_string(m & 0x0f) + ")";
  if (m <= 0x9f) return "FixArray(" + std::to_string(m & 0x0f) + ")";
  if (m <= 0xbf) return "FixStr(" + std::to_string(m & 0x1f) + ")";
  if (m >= 0xe0) return "FixNeg(" + std::to_string(static_cast<std::int8_t>(m)) + ")";
  static const char* const kNames[] = {
      "Null",     "Reserved", "False", "True",  "Bin8",    "Bin16",   "Bin32",   "Ext8",
      "Ext16",    "Ext32",    "F32",   "F64",   "U8",      "U16",     "U32",     "U64",
      "I8",       "I16",      "I32",   "I64",   "FixExt1", "FixExt2", "FixExt4", "FixExt8",
      "FixExt16", "Str8",     "Str16", "Str32", "Array16", "Array32", "Map16",   "Map32"};
  return kNames[m - 0xc0];
}

bool is_array(std::uint8_t m) {
  return (m >= 0x90 && m <= 0x9f) || m == 0xdc || m == 0xdd;
}
bool is_map(std::uint8_t m) {
  return (m >= 0x80 && m <= 0x8f) || m == 0xde || m == 0xdf;
}
bool is_str(std::uint8_t m) {
  return (m >= 0xa0 && m <= 0xbf) || (m >= 0xd9 && m <= 0xdb);
}
bool is_bin(std::uint8_t m) {
  return m >= 0xc4 && m <= 0xc6;
}
bool is_ext(std::uint8_t m) {
  return (m >= 0xc7 && m <= 0xc9) || (m >= 0xd4 && m <= 0xd8);
}

template <class U>
U load_be(const std::uint8_t* p) {
  U v;
  std::memcpy(&v, p, sizeof(U));
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

}  // namespace

MsgpackSource::MsgpackSource(std::span<const std::uint8_t> bytes)
    : p_(bytes.data()), end_(bytes.data() + bytes.size()) {
  frames_.reserve(32);
}

void MsgpackSource::fail(std::string message) {
  throw ReadFailure{std::move(message)};
}

std::uint8_t MsgpackSource::marker() {
  if (p_ >= end_) fail("IO error while reading marker: failed to fill whole buffer");
  return *p_++;
}

std::uint64_t MsgpackSource::be(std::size_t n) {
  if (static_cast<std::size_t>(end_ - p_) < n) {
    p_ = end_;
    fail("IO error while reading data: failed to fill whole buffer");
  }
  std::uint64_t v;
  switch (n) {
    case 1:
      v = *p_;
      break;
    case 2:
      v = load_be<std::uint16_t>(p_);
      break;
    case 4:
      v = load_be<std::uint32_t>(p_);
      break;
    default:
      v = load_be<std::uint64_t>(p_);
  }
  p_ += n;
  return v;
}

std::string_view MsgpackSource::payload(std::size_t n) {
  if (static_cast<std::size_t>(end_ - p_) < n) {
    p_ = end_;
    fail("IO error while reading data: unexpected end of file");
  }
  std::string_view s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return s;
}

bool MsgpackSource::is_scalar(std::uint8_t m) const {
  return m <= 0x7f || m >= 0xe0 || m == 0xc0 || m == 0xc2 || m == 0xc3 || (m >= 0xca && m <= 0xd3);
}

MsgpackSource::Scalar MsgpackSource::scalar(std::uint8_t m) {
  Scalar v{};
  if (m <= 0x7f) {
    v.type = Scalar::UInt;
    v.u = m;
  } else if (m >= 0xe0) {
    v.type = Scalar::Int;
    v.i = static_cast<std::int8_t>(m);
  } else if (m == 0xc0) {
    v.type = Scalar::Nil;
  } else if (m == 0xc2 || m == 0xc3) {
    v.type = Scalar::Bool;
    v.b = m == 0xc3;
  } else if (m == 0xca) {
    v.type = Scalar::F32;
    v.f = std::bit_cast<float>(static_cast<std::uint32_t>(be(4)));
  } else if (m == 0xcb) {
    v.type = Scalar::F64;
    v.f = std::bit_cast<double>(be(8));
  } else if (m >= 0xcc && m <= 0xcf) {
    v.type = Scalar::UInt;
    v.u = be(std::size_t{1} << (m - 0xcc));
  } else {
    v.type = Scalar::Int;
    const std::size_t n = std::size_t{1} << (m - 0xd0);
    const std::uint64_t raw = be(n);
    const unsigned shift = 64 - 8 * static_cast<unsigned>(n);
    v.i = static_cast<std::int64_t>(raw << shift) >> shift;
  }
  return v;
}

std::string MsgpackSource::describe_scalar(const Scalar& v) {
  switch (v.type) {
    case Scalar::Nil:
      return "unit value";
    case Scalar::Bool:
      return v.b ? "boolean `true`" : "boolean `false`";
    case Scalar::UInt:
      return "integer `" + std::to_string(v.u) + "`";
    case Scalar::Int:
      return "integer `" + std::to_string(v.i) + "`";
    default:
      return describe_float(v.f);
  }
}

std::uint32_t MsgpackSource::container_len(std::uint8_t m) {
  if (m <= 0x9f) return m & 0x0f;
  return static_cast<std::uint32_t>(be(m == 0xdc || m == 0xde ? 2 : 4));
}

std::string_view MsgpackSource::str_or_bin(std::uint8_t m) {
  std::size_t n;
  if (m >= 0xa0 && m <= 0xbf)
    n = m & 0x1f;
  else if (m == 0xd9 || m == 0xc4)
    n = be(1);
  else if (m == 0xda || m == 0xc5)
    n = be(2);
  else
    n = be(4);
  return payload(n);
}

void MsgpackSource::spend() {
  if (--depth_ == 0) fail("depth limit exceeded");
}

void MsgpackSource::wrong_marker(std::uint8_t m) {
  fail("wrong msgpack marker " + marker_name(m));
}

void MsgpackSource::refuse(std::uint8_t m, std::string_view expected) {
  if (m == 0xc1) wrong_marker(m);
  if (is_scalar(m)) fail(invalid_type_text(describe_scalar(scalar(m)), expected));
  if (is_array(m) || is_map(m)) {
    spend();
    fail(invalid_type_text(is_array(m) ? "sequence" : "map", expected));
  }
  if (is_ext(m)) {
    if (m >= 0xc7 && m <= 0xc9) be(m == 0xc7 ? 1 : m == 0xc8 ? 2 : 4);
    spend();
    fail(invalid_type_text("newtype struct", expected));
  }
  const std::string_view s = str_or_bin(m);
  if (is_bin(m)) fail(invalid_type_text("byte array", expected));
  std::string detail;
  if (!check_utf8(s, &detail)) fail("string found to be invalid utf8: " + detail);
  fail(invalid_type_text(describe_string(s), expected));
}

bool MsgpackSource::take_pending(std::uint8_t& byte) {
  if (!pending_) return false;
  pending_ = false;
  byte = pending_byte_;
  return true;
}

void MsgpackSource::refuse_pending(std::string_view expected) {
  std::uint8_t b;
  if (take_pending(b)) fail(invalid_type_text("integer `" + std::to_string(b) + "`", expected));
}

MsgpackSource::Scalar MsgpackSource::next_scalar() {
  const std::uint8_t m = marker();
  if (!is_scalar(m)) wrong_marker(m);
  return scalar(m);
}

MsgpackSource::Scalar MsgpackSource::pending_or_scalar() {
  std::uint8_t b;
  if (!take_pending(b)) return next_scalar();
  Scalar v{};
  v.type = Scalar::UInt;
  v.u = b;
  return v;
}

Kind MsgpackSource::peek() {
  if (pending_) return Kind::Number;
  if (p_ >= end_) return Kind::End;
  const std::uint8_t m = *p_;
  if (m == 0xc0) return Kind::Null;
  if (m == 0xc2 || m == 0xc3) return Kind::Bool;
  if (is_scalar(m)) return Kind::Number;
  if (is_str(m)) return Kind::Str;
  if (is_bin(m)) return Kind::Bytes;
  if (is_array(m)) return Kind::Seq;
  if (is_map(m)) return Kind::Map;
  return Kind::Other;
}

void MsgpackSource::invalid_type(std::string_view expected) {
  refuse_pending(expected);
  refuse(marker(), expected);
}

bool MsgpackSource::read_bool() {
  refuse_pending("a boolean");
  const Scalar v = next_scalar();
  if (v.type != Scalar::Bool) fail(invalid_type_text(describe_scalar(v), "a boolean"));
  return v.b;
}

std::uint64_t MsgpackSource::read_uint(std::string_view type, std::uint64_t max) {
  Scalar v = pending_or_scalar();
  if (v.type == Scalar::Int && v.i >= 0) {
    v.type = Scalar::UInt;
    v.u = static_cast<std::uint64_t>(v.i);
  }
  if (v.type == Scalar::Int || (v.type == Scalar::UInt && v.u > max)) {
    fail(invalid_value_text(describe_scalar(v), type));
  }
  if (v.type != Scalar::UInt) fail(invalid_type_text(describe_scalar(v), type));
  return v.u;
}

std::int64_t MsgpackSource::read_int(std::string_view type, std::int64_t min, std::int64_t max) {
  Scalar v = pending_or_scalar();
  if (v.type == Scalar::UInt) {
    if (v.u > static_cast<std::uint64_t>(max)) fail(invalid_value_text(describe_scalar(v), type));
    return static_cast<std::int64_t>(v.u);
  }
  if (v.type == Scalar::Int) {
    if (v.i < min || v.i > max) fail(invalid_value_text(describe_scalar(v), type));
    return v.i;
  }
  fail(invalid_type_text(describe_scalar(v), type));
}

double MsgpackSource::read_number(std::string_view type, bool single) {
  std::uint8_t b;
  if (take_pending(b)) return b;
  // The common encodings, whole in the input: F32, a small integer, F64.
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  if (left >= 5 && *p_ == 0xca) {
    const float f = std::bit_cast<float>(load_be<std::uint32_t>(p_ + 1));
    p_ += 5;
    return f;
  }
  if (left >= 1 && *p_ <= 0x7f) return *p_++;
  if (left >= 9 && *p_ == 0xcb) {
    const double d = std::bit_cast<double>(load_be<std::uint64_t>(p_ + 1));
    p_ += 9;
    return d;
  }
  const Scalar v = next_scalar();
  switch (v.type) {
    case Scalar::UInt:
      return single ? static_cast<double>(static_cast<float>(v.u)) : static_cast<double>(v.u);
    case Scalar::Int:
      return single ? static_cast<double>(static_cast<float>(v.i)) : static_cast<double>(v.i);
    case Scalar::F32:
    case Scalar::F64:
      return v.f;
    default:
      fail(invalid_type_text(describe_scalar(v), type));
  }
}

bool MsgpackSource::try_read_f32s(float* out, std::size_t n) {
  // A fixarray of n elements, each an F32 or a small non-negative integer,
  // whole in the input, with a unit of depth to spare.
  if (pending_ || n > 15 || depth_ <= 1 || p_ >= end_ || *p_ != (0x90 | n)) return false;
  const std::uint8_t* q = p_ + 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (q < end_ && *q <= 0x7f) {
      out[i] = static_cast<float>(*q);
      q += 1;
    } else if (end_ - q >= 5 && *q == 0xca) {
      out[i] = std::bit_cast<float>(load_be<std::uint32_t>(q + 1));
      q += 5;
    } else {
      return false;  // `out` is scratch until the read commits
    }
  }
  p_ = q;
  return true;
}

void MsgpackSource::read_string(std::string& out, std::string_view expected) {
  refuse_pending(expected);
  const std::uint8_t m = marker();
  if ((m & 0xe0) == 0xa0) {  // fixstr: ASCII needs no further check
    const std::string_view s = payload(m & 0x1fu);
    if (std::all_of(s.begin(), s.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out.assign(s);
      return;
    }
    std::string detail;
    if (!check_utf8(s, &detail)) fail("string found to be invalid utf8: " + detail);
    out.assign(s);
    return;
  }
  if (is_str(m)) {
    const std::string_view s = str_or_bin(m);
    std::string detail;
    if (!check_utf8(s, &detail)) fail("string found to be invalid utf8: " + detail);
    out.assign(s);
    return;
  }
  if (is_bin(m)) {
    const std::string_view s = str_or_bin(m);
    if (!check_utf8(s, nullptr)) fail(invalid_value_text("byte array", expected));
    out.assign(s);
    return;
  }
  refuse(m, expected);
}

std::string_view MsgpackSource::read_packed(std::string_view expected, std::string& utf8_detail) {
  refuse_pending(expected);
  const std::uint8_t m = marker();
  if (is_bin(m)) return str_or_bin(m);
  if (!is_str(m)) refuse(m, expected);
  const std::string_view s = str_or_bin(m);
  if (check_utf8(s, &utf8_detail)) fail(invalid_type_text(describe_string(s), expected));
  return s;
}

bool MsgpackSource::read_null() {
  refuse_pending("option");
  if (p_ < end_ && *p_ == 0xc0) {
    ++p_;
    return true;
  }
  return false;
}

void MsgpackSource::read_unit() {
  const std::uint8_t m = marker();
  if (m != 0xc0) wrong_marker(m);
}

Shape MsgpackSource::begin(Accept accept, std::string_view expected) {
  refuse_pending(expected);
  const std::uint8_t m = marker();
  // fixmap / fixarray where that shape is taken
  const int fix = (m & 0xf0) == 0x80 ? 2 : (m & 0xf0) == 0x90 ? 1 : 0;
  if (fix != 0 && (static_cast<int>(accept) & fix)) {
    spend();
    frames_.push_back({std::uint32_t{m & 0x0fu}, false, nullptr});
    return fix == 1 ? Shape::Seq : Shape::Map;
  }
  const bool seq_ok = static_cast<int>(accept) & static_cast<int>(Accept::Seq);
  const bool map_ok = static_cast<int>(accept) & static_cast<int>(Accept::Map);
  if ((is_array(m) && seq_ok) || (is_map(m) && map_ok)) {
    spend();
    frames_.push_back({container_len(m), false, nullptr});
    return is_array(m) ? Shape::Seq : Shape::Map;
  }
  if (is_bin(m) && seq_ok) {
    const std::string_view s = str_or_bin(m);
    frames_.push_back({static_cast<std::uint32_t>(s.size()), true,
                       reinterpret_cast<const std::uint8_t*>(s.data())});
    return Shape::Seq;
  }
  refuse(m, expected);
}

bool MsgpackSource::next_element() {
  Frame& f = frames_.back();
  if (f.remaining == 0) {
    if (!f.bytes) ++depth_;
    frames_.pop_back();
    return false;
  }
  --f.remaining;
  if (f.bytes) {
    pending_ = true;
    pending_byte_ = *f.data++;
  }
  return true;
}

void MsgpackSource::end_seq(std::size_t n) {
  const Frame f = frames_.back();
  if (!f.bytes && f.remaining > 0)
    fail("array had incorrect length, expected " + std::to_string(n));
  if (!f.bytes) ++depth_;
  frames_.pop_back();
}

bool MsgpackSource::next_key(Ident& key, bool as_string) {
  Frame& f = frames_.back();
  if (f.remaining == 0) {
    ++depth_;
    frames_.pop_back();
    return false;
  }
  --f.remaining;
  // A field name in a fixstr whole in the input: the usual key.
  if (!as_string && p_ < end_ && (*p_ & 0xe0) == 0xa0 &&
      static_cast<std::size_t>(end_ - p_) > std::size_t{*p_ & 0x1fu}) {
    const std::size_t n = *p_ & 0x1fu;
    key.is_index = false;
    key.name = std::string_view(reinterpret_cast<const char*>(p_ + 1), n);
    p_ += 1 + n;
    return true;
  }
  if (as_string) {
    read_string(scratch_, "a string");
    key.is_index = false;
    key.name = scratch_;
    return true;
  }
  key = identifier("field identifier");
  return true;
}

Ident MsgpackSource::identifier(std::string_view expected) {
  Ident id;
  const std::uint8_t m = marker();
  if (is_str(m) || is_bin(m)) {
    id.name = str_or_bin(m);
    return id;
  }
  if (m <= 0x7f || (m >= 0xcc && m <= 0xcf)) {
    id.is_index = true;
    id.index = scalar(m).u;
    return id;
  }
  refuse(m, expected);
}

void MsgpackSource::skip_value() {
  std::uint8_t b;
  if (take_pending(b)) return;
  const std::uint8_t m = marker();
  if (m == 0xc1) wrong_marker(m);
  if (is_scalar(m)) {
    scalar(m);
  } else if (is_str(m) || is_bin(m)) {
    str_or_bin(m);
  } else if (is_array(m) || is_map(m)) {
    spend();
    const std::uint64_t n = std::uint64_t{container_len(m)} * (is_map(m) ? 2 : 1);
    for (std::uint64_t i = 0; i < n; ++i) skip_value();
    ++depth_;
  } else {  // extension: length, type byte, data
    spend();
    std::size_t n;
    if (m >= 0xd4 && m <= 0xd8)
      n = std::size_t{1} << (m - 0xd4);
    else
      n = be(m == 0xc7 ? 1 : m == 0xc8 ? 2 : 4);
    be(1);
    payload(n);
    ++depth_;
  }
}

EnumHead MsgpackSource::begin_enum(std::string_view expected) {
  refuse_pending(expected);
  EnumHead head;
  if (p_ < end_ && is_map(*p_)) {
    const std::uint32_t n = container_len(marker());
    if (n != 1) fail("array had incorrect length, expected " + std::to_string(n));
    head.map_form = true;
  }
  head.id = identifier("variant identifier");
  return head;
}

}  // namespace brevant_scene_descriptor::reflect
