#include "brevant-scene-descriptor/reflect/json_source.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace brevant_scene_descriptor::reflect {

JsonSource::JsonSource(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

void JsonSource::fail_at(std::size_t consumed, std::string message) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (begin_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  throw ReadFailure{std::move(message), true, line, consumed - line_start};
}

void JsonSource::fail(std::string message) {
  fail_at(p_ - begin_, std::move(message));
}

void JsonSource::fail_at_next(std::string message) {
  ws();
  peek_fail(std::move(message));
}

void JsonSource::peek_fail(std::string message) {
  fail_at(p_ < end_ ? p_ - begin_ + 1 : p_ - begin_, std::move(message));
}

int JsonSource::skip_ws() {
  while (p_ < end_) {
    const char c = *p_;
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++p_;
  }
  return -1;
}

void JsonSource::finish() {
  if (ws() >= 0) peek_fail("trailing characters");
}

void JsonSource::ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ >= end_) fail("EOF while parsing a value");
    if (*p_++ != expected) fail("expected ident");
  }
}

JsonSource::Number JsonSource::parse_number() {
  const char* start = p_;
  bool neg = false;
  if (*p_ == '-') {
    neg = true;
    ++p_;
  }
  if (p_ >= end_) fail("EOF while parsing a value");
  std::uint64_t u = 0;
  bool overflow = false;
  int digits = 0;  // significant digits taken into `mant`
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && *p_ >= '0' && *p_ <= '9') peek_fail("invalid number");
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      const unsigned d = *p_ - '0';
      if (u > (UINT64_MAX - d) / 10)
        overflow = true;
      else
        u = u * 10 + d;
      ++digits;
      ++p_;
    }
  } else {
    ++p_;
    fail("invalid number");
  }
  bool is_float = overflow;
  // The decimal mantissa and power of ten, kept while they stay exact for the
  // fast conversion below.
  std::uint64_t mant = u;
  int exp10 = 0;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ >= end_) fail("EOF while parsing a value");
    if (!(*p_ >= '0' && *p_ <= '9')) peek_fail("invalid number");
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      const unsigned d = *p_ - '0';
      if (digits < 19) {
        mant = mant * 10 + d;
        --exp10;
        if (mant != 0) ++digits;
      } else {
        digits = 20;  // beyond the fast path
      }
      ++p_;
    }
    is_float = true;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool eneg = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) eneg = *p_++ == '-';
    if (p_ >= end_) fail("EOF while parsing a value");
    if (!(*p_ >= '0' && *p_ <= '9')) peek_fail("invalid number");
    int e = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      if (e < 100000) e = e * 10 + (*p_ - '0');
      ++p_;
    }
    exp10 += eneg ? -e : e;
    is_float = true;
  }
  Number n{};
  if (!is_float) {
    if (!neg) {
      n.kind = Number::Unsigned;
      n.u = u;
      return n;
    }
    if (u <= std::uint64_t{1} << 63) {
      n.kind = Number::Signed;
      n.i = u == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(u);
      return n;
    }
  }
  n.kind = Number::Float;
  // Exact fast path: a mantissa below 2^53 and a power of ten up to 1e22 are
  // both exact doubles, so one multiplication or division rounds correctly.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!overflow && digits <= 15 && exp10 >= -22 && exp10 <= 22 && mant < (std::uint64_t{1} << 53)) {
    const double m = static_cast<double>(mant);
    const double v = exp10 < 0 ? m / kPow10[-exp10] : m * kPow10[exp10];
    n.f = neg ? -v : v;
    return n;
  }
  auto res = std::from_chars(start, p_, n.f);
  if (res.ec == std::errc::result_out_of_range || !std::isfinite(n.f)) {
    // from_chars reports overflow and underflow alike; only overflow is an error.
    double probe = std::strtod(std::string(start, p_).c_str(), nullptr);
    if (std::isinf(probe)) fail("number out of range");
    n.f = probe;
  }
  return n;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

std::string_view JsonSource::parse_string(bool utf8) {
  const char* start = p_;
  // Fast path: no escapes, the text is a view into the input. Only text with
  // a byte above 0x7f needs the UTF-8 check.
  unsigned char high = 0;
  while (p_ < end_) {
    const unsigned char c = *p_;
    if (c == '"' || c == '\\' || c < 0x20) break;
    high |= c;
    ++p_;
  }
  if (p_ >= end_) fail("EOF while parsing a string");
  std::string_view text;
  if (*p_ == '"') {
    text = std::string_view(start, p_ - start);
    ++p_;
    if (high < 0x80) return text;
  } else {
    scratch_.assign(start, p_);
    while (true) {
      if (p_ >= end_) fail("EOF while parsing a string");
      const unsigned char c = *p_++;
      if (c == '"') break;
      if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        scratch_ += static_cast<char>(c);
        continue;
      }
      if (p_ >= end_) fail("EOF while parsing a string");
      const char e = *p_++;
      switch (e) {
        case '"':
          scratch_ += '"';
          break;
        case '\\':
          scratch_ += '\\';
          break;
        case '/':
          scratch_ += '/';
          break;
        case 'b':
          scratch_ += '\b';
          break;
        case 'f':
          scratch_ += '\f';
          break;
        case 'n':
          scratch_ += '\n';
          break;
        case 'r':
          scratch_ += '\r';
          break;
        case 't':
          scratch_ += '\t';
          break;
        case 'u': {
          auto hex4 = [&]() -> std::uint32_t {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              if (p_ >= end_) fail("EOF while parsing a string");
              const int h = hex_value(*p_++);
              if (h < 0) fail("invalid escape");
              v = v << 4 | static_cast<std::uint32_t>(h);
            }
            return v;
          };
          std::uint32_t cp = hex4();
          if (cp >= 0xdc00 && cp <= 0xdfff) fail("lone leading surrogate in hex escape");
          if (cp >= 0xd800 && cp <= 0xdbff) {
            if (p_ + 1 >= end_ || p_[0] != '\\' || p_[1] != 'u') {
              if (p_ < end_) ++p_;
              fail("unexpected end of hex escape");
            }
            p_ += 2;
            const std::uint32_t lo = hex4();
            if (lo < 0xdc00 || lo > 0xdfff) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          }
          append_utf8(scratch_, cp);
          break;
        }
        default:
          fail("invalid escape");
      }
    }
    text = scratch_;
  }
  if (utf8 && !check_utf8(text, nullptr)) fail("invalid unicode code point");
  return text;
}

Kind JsonSource::peek() {
  switch (ws()) {
    case -1:
      return Kind::End;
    case '{':
      return Kind::Map;
    case '[':
      return Kind::Seq;
    case '"':
      return Kind::Str;
    case 't':
    case 'f':
      return Kind::Bool;
    case 'n':
      return Kind::Null;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Kind::Number;
    default:
      return Kind::Other;
  }
}

void JsonSource::invalid_type(std::string_view expected) {
  const int c = ws();
  std::string found;
  switch (c) {
    case -1:
      peek_fail("EOF while parsing a value");
    case 'n':
      ++p_;
      ident("ull");
      found = "null";
      break;
    case 't':
      ++p_;
      ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      ++p_;
      ident("alse");
      found = "boolean `false`";
      break;
    case '"': {
      ++p_;
      found = describe_string(parse_string(true));
      break;
    }
    case '[':
      peek_fail(invalid_type_text("sequence", expected));
    case '{':
      peek_fail(invalid_type_text("map", expected));
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        const Number n = parse_number();
        found = n.kind == Number::Unsigned ? "integer `" + std::to_string(n.u) + "`"
                : n.kind == Number::Signed ? "integer `" + std::to_string(n.i) + "`"
                                           : describe_float(n.f);
        break;
      }
      peek_fail("expected value");
  }
  fail(invalid_type_text(found, expected));
}

bool JsonSource::read_bool() {
  const int c = ws();
  if (c == 't') {
    ++p_;
    ident("rue");
    return true;
  }
  if (c == 'f') {
    ++p_;
    ident("alse");
    return false;
  }
  invalid_type("a boolean");
}

std::uint64_t JsonSource::read_uint(std::string_view type, std::uint64_t max) {
  const int c = ws();
  if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(type);
  const Number n = parse_number();
  if (n.kind == Number::Float) fail(invalid_type_text(describe_float(n.f), type));
  if (n.kind == Number::Signed && n.i < 0) {
    fail(invalid_value_text("integer `" + std::to_string(n.i) + "`", type));
  }
  const std::uint64_t v = n.kind == Number::Signed ? static_cast<std::uint64_t>(n.i) : n.u;
  if (v > max) fail(invalid_value_text("integer `" + std::to_string(v) + "`", type));
  return v;
}

std::int64_t JsonSource::read_int(std::string_view type, std::int64_t min, std::int64_t max) {
  const int c = ws();
  if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(type);
  const Number n = parse_number();
  if (n.kind == Number::Float) fail(invalid_type_text(describe_float(n.f), type));
  if (n.kind == Number::Unsigned) {
    if (n.u > static_cast<std::uint64_t>(max)) {
      fail(invalid_value_text("integer `" + std::to_string(n.u) + "`", type));
    }
    return static_cast<std::int64_t>(n.u);
  }
  if (n.i < min || n.i > max)
    fail(invalid_value_text("integer `" + std::to_string(n.i) + "`", type));
  return n.i;
}

double JsonSource::read_number(std::string_view type, bool single) {
  const int c = ws();
  if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(type);
  const Number n = parse_number();
  switch (n.kind) {
    case Number::Unsigned:
      return single ? static_cast<double>(static_cast<float>(n.u)) : static_cast<double>(n.u);
    case Number::Signed:
      return single ? static_cast<double>(static_cast<float>(n.i)) : static_cast<double>(n.i);
    default:
      return n.f;
  }
}

void JsonSource::read_string(std::string& out, std::string_view expected) {
  if (ws() != '"') invalid_type(expected);
  ++p_;
  out.assign(parse_string(true));
}

std::string_view JsonSource::read_packed(std::string_view expected, std::string&) {
  invalid_type(expected);
}

bool JsonSource::read_null() {
  if (ws() != 'n') return false;
  ++p_;
  ident("ull");
  return true;
}

void JsonSource::read_unit() {
  if (!read_null()) invalid_type("unit");
}

void JsonSource::enter() {
  if (--depth_ == 0) peek_fail("recursion limit exceeded");
  ++p_;
  first_[open_++] = true;
}

Shape JsonSource::begin(Accept accept, std::string_view expected) {
  const int c = ws();
  if (c == '[' && (static_cast<int>(accept) & static_cast<int>(Accept::Seq))) {
    enter();
    return Shape::Seq;
  }
  if (c == '{' && (static_cast<int>(accept) & static_cast<int>(Accept::Map))) {
    enter();
    return Shape::Map;
  }
  invalid_type(expected);
}

bool JsonSource::next_item(int& c, char closer, const char* eof, const char* separator) {
  c = ws();
  if (c == closer) {
    ++p_;
    close();
    return false;
  }
  if (c < 0) peek_fail(eof);
  if (!first_[open_ - 1]) {
    if (c != ',') peek_fail(separator);
    ++p_;
    c = ws();
    if (c == closer) peek_fail("trailing comma");
  }
  first_[open_ - 1] = false;
  return true;
}

bool JsonSource::next_element() {
  int c;
  if (!next_item(c, ']', "EOF while parsing a list", "expected `,` or `]`")) return false;
  if (c < 0) peek_fail("EOF while parsing a value");
  return true;
}

void JsonSource::end_seq(std::size_t) {
  const int c = ws();
  if (c == ']') {
    ++p_;
    close();
    return;
  }
  if (c == ',') {
    ++p_;
    peek_fail(ws() == ']' ? "trailing comma" : "trailing characters");
  }
  peek_fail(c < 0 ? "EOF while parsing a list" : "trailing characters");
}

bool JsonSource::next_key(Ident& key, bool) {
  int c;
  if (!next_item(c, '}', "EOF while parsing an object", "expected `,` or `}`")) return false;
  if (c == '"') {
    ++p_;
    key.is_index = false;
    key.name = parse_string(true);
    return true;
  }
  if (c < 0) peek_fail("EOF while parsing a value");
  peek_fail("key must be a string");
}

void JsonSource::begin_value() {
  const int c = ws();
  if (c == ':') {
    ++p_;
    return;
  }
  peek_fail(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

void JsonSource::skip_value() {
  // Walks nested containers with an explicit stack: skipped values do not
  // spend the nesting budget and may be arbitrarily deep.
  std::string stack;
  while (true) {
    int c = ws();
    switch (c) {
      case -1:
        peek_fail("EOF while parsing a value");
      case 'n':
        ++p_;
        ident("ull");
        break;
      case 't':
        ++p_;
        ident("rue");
        break;
      case 'f':
        ++p_;
        ident("alse");
        break;
      case '"':
        ++p_;
        parse_string(false);
        break;
      case '[':
      case '{': {
        ++p_;
        const char close_c = c == '[' ? ']' : '}';
        c = ws();
        if (c == close_c) {
          ++p_;
          break;
        }
        stack += close_c;
        if (close_c == '}') {
          if (c != '"') peek_fail(c < 0 ? "EOF while parsing an object" : "key must be a string");
          ++p_;
          parse_string(false);
          begin_value();
        }
        continue;  // read the first element or member value
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          parse_number();
          break;
        }
        peek_fail("expected value");
    }
    // A value is complete: close containers or move to their next element.
    while (!stack.empty()) {
      const char close_c = stack.back();
      c = ws();
      if (c == close_c) {
        ++p_;
        stack.pop_back();
        continue;
      }
      if (c == ',') {
        ++p_;
        c = ws();
        // Inside a skipped value a comma before the closing bracket is a
        // value (or key) that is missing, not a trailing comma.
        if (close_c == '}') {
          if (c != '"') peek_fail(c < 0 ? "EOF while parsing a value" : "key must be a string");
          ++p_;
          parse_string(false);
          begin_value();
        }
        break;
      }
      if (c < 0)
        peek_fail(close_c == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      peek_fail(close_c == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    }
    if (stack.empty()) return;
  }
}

EnumHead JsonSource::begin_enum(std::string_view) {
  const int c = ws();
  EnumHead head;
  if (c == '"') {
    ++p_;
    head.id.name = parse_string(true);
    return head;
  }
  if (c == '{') {
    if (--depth_ == 0) peek_fail("recursion limit exceeded");
    ++p_;
    const int k = ws();
    if (k != '"') {
      // An empty object names no variant.
      peek_fail(k < 0      ? "EOF while parsing an object"
                : k == '}' ? "expected value"
                           : "key must be a string");
    }
    ++p_;
    head.map_form = true;
    head.id.name = parse_string(true);
    return head;  // the colon is taken once the variant is known
  }
  peek_fail(c < 0 ? "EOF while parsing a value" : "expected value");
}

void JsonSource::end_enum() {
  const int c = ws();
  if (c == '}') {
    ++p_;
    ++depth_;
    return;
  }
  fail(c < 0 ? "EOF while parsing an object" : "expected value");
}

}  // namespace brevant_scene_descriptor::reflect
