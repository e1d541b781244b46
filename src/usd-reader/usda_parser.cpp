// A hand-written reader of usda 1.0 text. It recurses on the grammar but
// never deeper than kMaxNesting levels of the input; every element it stores
// consumed at least one byte, so memory stays bounded by the file size.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kavel-utils/utf8.h"
#include "usd-reader/layer.h"
#include "usd-reader/path.h"

namespace usd_reader {
namespace {

struct ParseFail {
  std::string message;
};

enum class EditKind { None, Explicit, Add, Delete, Prepend, Append, Reorder };

// Metadata fields whose text values are tokens.
bool token_field(std::string_view key) {
  return key == "kind" || key == "upAxis" || key == "defaultPrim" || key == "interpolation" ||
         key == "bindMaterialAs" || key == "colorSpace" || key == "purpose" ||
         key == "connectability" || key == "renderType";
}

class UsdaParser {
 public:
  UsdaParser(std::string_view text, const std::string& file) : t_(text), file_(file) {}

  std::shared_ptr<Layer> run() {
    layer_ = std::make_shared<Layer>();
    layer_->path = file_;
    layer_->prims["/"].specifier = Specifier::Def;
    if (t_.substr(0, 5) != "#usda") fail_at(0, "not a usda file: missing \"#usda 1.0\" header");
    pos_ = 5;
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
    std::size_t v = pos_;
    while (pos_ < t_.size() && t_[pos_] != '\n' && t_[pos_] != '\r' && t_[pos_] != ' ') ++pos_;
    if (t_.substr(v, pos_ - v) != "1.0")
      fail_at(v, "unsupported usda version " + std::string(t_.substr(v, pos_ - v)));
    skip_ws();
    if (peek('(')) layer_metadata();
    PrimSpec& root = layer_->prims["/"];
    (void)root;
    for (;;) {
      skip_ws();
      if (pos_ >= t_.size()) break;
      std::size_t at = pos_;
      std::string word = identifier();
      if (word == "def" || word == "over" || word == "class") {
        prim_statement(word, "/");
      } else if (word == "reorder") {
        expect_word("rootPrims");
        expect('=');
        layer_->prims["/"].child_order = string_list();
      } else {
        fail_at(at, "expected def, over or class, got '" + word + "'");
      }
    }
    return std::move(layer_);
  }

 private:
  // ---- positions and errors ----
  [[noreturn]] void fail_at(std::size_t at, const std::string& text) {
    auto [line, col] = line_col(at);
    throw ParseFail{file_ + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + text};
  }
  [[noreturn]] void fail(const std::string& text) { fail_at(pos_, text); }
  std::pair<std::size_t, std::size_t> line_col(std::size_t at) const {
    std::size_t line = 1, start = 0;
    at = std::min(at, t_.size());
    for (std::size_t i = 0; i < at; ++i) {
      if (t_[i] == '\n') {
        ++line;
        start = i + 1;
      }
    }
    return {line, at - start + 1};
  }

  struct Nest {
    UsdaParser& p;
    explicit Nest(UsdaParser& parser) : p(parser) {
      if (++p.depth_ > kMaxNesting) {
        p.depth_ = 0;
        throw ParseFail{"nesting deeper than 256 at " + p.file_ + ":" +
                        std::to_string(p.line_col(p.pos_).first)};
      }
    }
    ~Nest() {
      if (p.depth_ > 0) --p.depth_;
    }
  };

  // ---- lexing ----
  // Called before nearly every token: the common case (a token right here)
  // returns at once.
  [[gnu::always_inline]] void skip_ws() {
    while (pos_ < t_.size() && t_[pos_] == ' ') ++pos_;
    if (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c > ' ' && c != '#' && c != '/') return;
    }
    skip_ws_slow();
  }
  [[gnu::noinline]] void skip_ws_slow() {
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '/')) {
        while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '*') {
        std::size_t e = t_.find("*/", pos_ + 2);
        if (e == std::string_view::npos) fail("unterminated comment");
        pos_ = e + 2;
      } else {
        break;
      }
    }
  }
  bool peek(char c) {
    skip_ws();
    return pos_ < t_.size() && t_[pos_] == c;
  }
  bool accept(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  void expect(char c) {
    if (!peek(c)) {
      if (pos_ >= t_.size()) fail(std::string("unexpected end of file, expected '") + c + "'");
      fail(std::string("expected '") + c + "', got '" + t_[pos_] + "'");
    }
    ++pos_;
  }
  static bool ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
  bool at_identifier() {
    skip_ws();
    return pos_ < t_.size() && ident_start(t_[pos_]);
  }
  // An identifier; namespaced names keep their ':' ("physics:body0").
  std::string identifier() {
    skip_ws();
    if (pos_ >= t_.size()) fail("unexpected end of file");
    if (!ident_start(t_[pos_])) fail(std::string("expected a name, got '") + t_[pos_] + "'");
    std::size_t s = pos_;
    while (pos_ < t_.size() &&
           (ident_char(t_[pos_]) || (t_[pos_] == ':' && pos_ + 1 < t_.size() &&
                                     ident_start(t_[pos_ + 1]) && t_[pos_ - 1] != ':')))
      ++pos_;
    // "::" inside schema type names
    while (pos_ + 2 < t_.size() && t_[pos_] == ':' && t_[pos_ + 1] == ':' &&
           ident_start(t_[pos_ + 2])) {
      pos_ += 2;
      while (pos_ < t_.size() && ident_char(t_[pos_])) ++pos_;
    }
    return std::string(t_.substr(s, pos_ - s));
  }
  void expect_word(std::string_view w) {
    std::size_t at = pos_;
    std::string got = identifier();
    if (got != w) fail_at(at, "expected '" + std::string(w) + "', got '" + got + "'");
  }
  bool accept_word(std::string_view w) {
    skip_ws();
    std::size_t s = pos_;
    if (!at_identifier()) return false;
    std::string got = identifier();
    if (got == w) return true;
    pos_ = s;
    return false;
  }

  std::string string_literal() {
    skip_ws();
    if (pos_ >= t_.size() || (t_[pos_] != '"' && t_[pos_] != '\'')) fail("expected a string");
    char q = t_[pos_];
    bool triple = t_.substr(pos_, 3) == std::string(3, q);
    std::size_t start = pos_;
    pos_ += triple ? 3 : 1;
    std::string out;
    for (;;) {
      if (pos_ >= t_.size()) fail_at(start, "unterminated string");
      char c = t_[pos_];
      if (triple ? t_.substr(pos_, 3) == std::string(3, q) : c == q) {
        pos_ += triple ? 3 : 1;
        return out;
      }
      if (!triple && (c == '\n' || c == '\r')) fail_at(start, "unterminated string");
      if (c == '\\') {
        if (pos_ + 1 >= t_.size()) fail_at(start, "unterminated string");
        char e = t_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case '0':
            out += '\0';
            break;
          case '\\':
            out += '\\';
            break;
          case '"':
            out += '"';
            break;
          case '\'':
            out += '\'';
            break;
          default:
            out += '\\';
            out += e;
            break;
        }
        continue;
      }
      out += c;
      ++pos_;
    }
  }
  std::string asset_literal() {
    skip_ws();
    std::size_t start = pos_;
    bool triple = t_.substr(pos_, 3) == "@@@";
    pos_ += triple ? 3 : 1;
    std::size_t e = t_.find(triple ? "@@@" : "@", pos_);
    if (e == std::string_view::npos) fail_at(start, "unterminated asset path");
    std::string out(t_.substr(pos_, e - pos_));
    if (!triple && out.find('\n') != std::string::npos) fail_at(start, "unterminated asset path");
    pos_ = e + (triple ? 3 : 1);
    return out;
  }
  std::string path_literal() {
    skip_ws();
    std::size_t start = pos_;
    expect('<');
    std::size_t e = t_.find('>', pos_);
    if (e == std::string_view::npos) fail_at(start, "unterminated path");
    std::string out(t_.substr(pos_, e - pos_));
    pos_ = e + 1;
    if (!out.empty() && !is_valid_path(out)) {
      // relative paths are kept as written and resolved by composition
      if (out[0] == '/' || out.find('\n') != std::string::npos)
        fail_at(start, "invalid path <" + out + ">");
    }
    return out;
  }
  // Relative paths are made absolute against the prim that authors them.
  std::string anchored_path(const std::string& prim) {
    std::size_t at = (skip_ws(), pos_);
    std::string p = path_literal();
    if (p.empty() || p[0] == '/') return p;
    auto abs = make_absolute(p, strip_variants(prim));
    if (!abs || !is_valid_path(*abs)) fail_at(at, "invalid path <" + p + ">");
    return *abs;
  }
  std::string_view number_text() {
    skip_ws();
    std::size_t s = pos_;
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' ||
          ident_char(c))
        ++pos_;
      else
        break;
    }
    if (s == pos_) fail("expected a number");
    return t_.substr(s, pos_ - s);
  }
  template <class T>
  T integer(std::string_view type) {
    std::size_t at = (skip_ws(), pos_);
    std::string_view s = number_text();
    std::string_view digits = s;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    T v{};
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc::result_out_of_range)
      fail_at(at, "integer " + std::string(s) + " out of range for " + std::string(type));
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
      // "-0" for an unsigned type, or a non-integer literal
      fail_at(at, "invalid " + std::string(type) + " value " + std::string(s));
    }
    return v;
  }
  template <class T>
  T floating(std::string_view type) {
    std::size_t at = (skip_ws(), pos_);
    std::string_view s = number_text();
    if (s == "inf" || s == "+inf") return std::numeric_limits<T>::infinity();
    if (s == "-inf") return -std::numeric_limits<T>::infinity();
    if (s == "nan" || s == "-nan") return std::numeric_limits<T>::quiet_NaN();
    std::string_view digits = s;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    T v{};
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars refuses overflow and underflow; both read as their limit
      double d = std::strtod(std::string(digits).c_str(), nullptr);
      return static_cast<T>(d);
    }
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
        digits.find_first_of("0123456789") == std::string_view::npos)
      fail_at(at, "invalid " + std::string(type) + " value " + std::string(s));
    return v;
  }

  // A decimal with few digits and a small exponent converts exactly: its
  // digits as an integer and the power of ten are both exact in T, so one
  // division or multiplication rounds once, correctly (the classic fast
  // path of decimal conversion). Returns the end of the number, or null
  // when it is not that simple (then from_chars reads it).
  template <class T>
  static const char* short_decimal(const char* b, const char* e, T& out) {
    constexpr std::uint64_t kMaxMantissa = std::is_same_v<T, float> ? (1u << 24) : (1ull << 53);
    constexpr int kMaxPow = std::is_same_v<T, float> ? 10 : 22;
    static constexpr T kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* c = b;
    bool negative = c != e && *c == '-';
    if (negative) ++c;
    std::uint64_t m = 0;
    int digits = 0, frac = 0;
    while (c != e && *c >= '0' && *c <= '9')
      m = m * 10 + static_cast<unsigned>(*c++ - '0'), ++digits;
    if (c != e && *c == '.') {
      ++c;
      while (c != e && *c >= '0' && *c <= '9')
        m = m * 10 + static_cast<unsigned>(*c++ - '0'), ++digits, ++frac;
    }
    if (digits == 0 || digits > 19 || m > kMaxMantissa) return nullptr;
    int exp10 = -frac;
    if (c != e && (*c == 'e' || *c == 'E')) {
      const char* x = c + 1;
      bool neg_exp = x != e && *x == '-';
      if (x != e && (*x == '-' || *x == '+')) ++x;
      int ev = 0, ed = 0;
      while (x != e && *x >= '0' && *x <= '9' && ed < 4) ev = ev * 10 + (*x++ - '0'), ++ed;
      if (ed == 0 || ed == 4) return nullptr;
      exp10 += neg_exp ? -ev : ev;
      c = x;
    }
    if (exp10 < -kMaxPow || exp10 > kMaxPow) return nullptr;
    T v = static_cast<T>(m);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    out = negative ? -v : v;
    return c;
  }

  // The plain numbers of large arrays (mesh points, indices) read straight
  // through from_chars. Only a number that starts with a digit (after an
  // optional '-' or '.'), converts in range and ends where the general
  // number text would end is taken here; anything else (a sign '+', inf,
  // nan, an error) is left at the same position to the general path, so
  // both read the same values and fail with the same texts.
  bool fast_number(Scalar scalar, Payload& p) {
    skip_ws();
    const char* b = t_.data() + pos_;
    const char* e = t_.data() + t_.size();
    if (b == e) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* d = b;
    if (*d == '-') ++d;
    if (d != e && *d == '.') ++d;
    if (d == e || !digit(*d)) return false;
    auto ends = [&](const char* at) {
      if (at == e) return true;
      char c = *at;
      return !(digit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' ||
               ident_char(c));
    };
    std::from_chars_result r{};
    switch (scalar) {
      case Scalar::Half:
      case Scalar::Float: {
        float v;
        if (const char* end = short_decimal(b, e, v)) {
          r.ptr = end;
        } else {
          r = std::from_chars(b, e, v);
        }
        if (r.ec != std::errc() || !ends(r.ptr)) return false;
        p.reals.push_back(scalar == Scalar::Half ? round_to_half(v) : v);
        break;
      }
      case Scalar::Double:
      case Scalar::TimeCode: {
        double v;
        if (const char* end = short_decimal(b, e, v)) {
          r.ptr = end;
        } else {
          r = std::from_chars(b, e, v);
        }
        if (r.ec != std::errc() || !ends(r.ptr)) return false;
        p.reals.push_back(v);
        break;
      }
      case Scalar::UChar:
      case Scalar::Int:
      case Scalar::Int64: {
        std::int64_t v;
        r = std::from_chars(b, e, v);
        if (r.ec != std::errc() || !ends(r.ptr)) return false;
        if (scalar == Scalar::UChar && (v < 0 || v > 255)) return false;
        if (scalar == Scalar::Int && (v < std::numeric_limits<std::int32_t>::min() ||
                                      v > std::numeric_limits<std::int32_t>::max()))
          return false;
        p.ints.push_back(v);
        break;
      }
      case Scalar::UInt:
      case Scalar::UInt64: {
        std::uint64_t v;
        r = std::from_chars(b, e, v);
        if (r.ec != std::errc() || !ends(r.ptr)) return false;
        if (scalar == Scalar::UInt && v > std::numeric_limits<std::uint32_t>::max()) return false;
        p.ints.push_back(static_cast<std::int64_t>(v));
        break;
      }
      default:
        return false;
    }
    pos_ = static_cast<std::size_t>(r.ptr - t_.data());
    return true;
  }

  // ---- typed values ----
  void scalar_into(const TypeInfo& t, Payload& p) {
    if (t.scalar != Scalar::Bool && fast_number(t.scalar, p)) return;
    switch (t.scalar) {
      case Scalar::Bool: {
        skip_ws();
        if (accept_word("true")) {
          p.ints.push_back(1);
        } else if (accept_word("false")) {
          p.ints.push_back(0);
        } else {
          std::size_t at = pos_;
          auto v = integer<std::int64_t>("bool");
          if (v != 0 && v != 1) fail_at(at, "invalid bool value " + std::to_string(v));
          p.ints.push_back(v);
        }
        return;
      }
      case Scalar::UChar: {
        std::size_t at = (skip_ws(), pos_);
        auto v = integer<std::int64_t>("uchar");
        if (v < 0 || v > 255)
          fail_at(at, "integer " + std::to_string(v) + " out of range for uchar");
        p.ints.push_back(v);
        return;
      }
      case Scalar::Int: {
        std::size_t at = (skip_ws(), pos_);
        auto v = integer<std::int64_t>("int");
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max())
          fail_at(at, "integer " + std::to_string(v) + " out of range for int");
        p.ints.push_back(v);
        return;
      }
      case Scalar::UInt: {
        std::size_t at = (skip_ws(), pos_);
        auto v = integer<std::uint64_t>("uint");
        if (v > std::numeric_limits<std::uint32_t>::max())
          fail_at(at, "integer " + std::to_string(v) + " out of range for uint");
        p.ints.push_back(static_cast<std::int64_t>(v));
        return;
      }
      case Scalar::Int64:
        p.ints.push_back(integer<std::int64_t>("int64"));
        return;
      case Scalar::UInt64:
        p.ints.push_back(static_cast<std::int64_t>(integer<std::uint64_t>("uint64")));
        return;
      case Scalar::Half:
        p.reals.push_back(round_to_half(floating<float>("half")));
        return;
      case Scalar::Float:
        p.reals.push_back(floating<float>("float"));
        return;
      case Scalar::Double:
      case Scalar::TimeCode:
        p.reals.push_back(floating<double>(t.name));
        return;
      case Scalar::String:
      case Scalar::Token:
      case Scalar::PathExpression:
        p.texts.push_back(string_literal());
        return;
      case Scalar::Asset:
        if (!peek('@')) fail("expected an asset path");
        p.texts.push_back(asset_literal());
        return;
      case Scalar::Dictionary:
      case Scalar::Opaque:
        fail("a " + std::string(t.name) + " has no value form");
    }
  }
  void tuple_into(const TypeInfo& t, Payload& p, int n) {
    std::size_t at = (skip_ws(), pos_);
    expect('(');
    for (int i = 0; i < n; ++i) {
      if (i && !accept(','))
        fail_at(at, "expected " + std::to_string(n) + " components for " + std::string(t.name));
      scalar_into(t, p);
    }
    accept(',');
    if (!peek(')'))
      fail_at(at, "expected " + std::to_string(n) + " components for " + std::string(t.name));
    ++pos_;
  }
  // A tuple of plain numbers ("(1, 2.5, -3)") in one pass; anything else
  // is undone and left to the general path, which reads it or fails.
  bool fast_tuple(const TypeInfo& t, Payload& p, int n) {
    const std::size_t start = pos_, reals = p.reals.size(), ints = p.ints.size();
    auto undo = [&] {
      pos_ = start;
      p.reals.resize(reals);
      p.ints.resize(ints);
      return false;
    };
    auto at = [&](char c) { return (skip_ws(), pos_ < t_.size() && t_[pos_] == c); };
    if (!at('(')) return undo();
    ++pos_;
    for (int i = 0; i < n; ++i) {
      if (i) {
        if (!at(',')) return undo();
        ++pos_;
      }
      if (!fast_number(t.scalar, p)) return undo();
    }
    if (at(',')) ++pos_;
    if (!at(')')) return undo();
    ++pos_;
    return true;
  }
  void element_into(const TypeInfo& t, Payload& p) {
    if (t.shape == Shape::Vec && t.scalar != Scalar::Bool && fast_tuple(t, p, t.components)) return;
    if (t.shape == Shape::Single) {
      scalar_into(t, p);
    } else if (t.shape == Shape::Matrix) {
      int rows = t.components == 16 ? 4 : t.components == 9 ? 3 : 2;
      expect('(');
      for (int r = 0; r < rows; ++r) {
        if (r) expect(',');
        tuple_into(t, p, rows);
      }
      accept(',');
      expect(')');
    } else {
      tuple_into(t, p, t.components);
    }
  }
  Value typed_value(const TypeInfo& t, bool array) {
    if (accept_word("None")) return Value::blocked();
    if (t.scalar == Scalar::Dictionary) {
      if (array) fail("dictionary arrays are not supported");
      return Value::make_dict(dictionary());
    }
    Payload p;
    if (!array) {
      element_into(t, p);
      return Value::make_scalar(t, std::move(p));
    }
    expect('[');
    while (!peek(']')) {
      if (pos_ >= t_.size()) fail("unexpected end of file in array");
      element_into(t, p);
      if (!accept(',')) break;
    }
    expect(']');
    return Value::make_array(t, std::move(p));
  }
  // "float3[]" -> (float3, true)
  std::pair<const TypeInfo*, bool> type_name(std::size_t at, const std::string& name) {
    std::string base = name;
    bool array = false;
    if (peek('[') && pos_ + 1 < t_.size() && t_[pos_ + 1] == ']') {
      pos_ += 2;
      array = true;
    }
    const TypeInfo* t = find_type(base);
    if (!t) fail_at(at, "unknown type '" + base + "'");
    return {t, array};
  }

  // ---- untyped values (metadata) ----
  Value untyped_value(std::string_view key) {
    Nest n(*this);
    skip_ws();
    if (pos_ >= t_.size()) fail("unexpected end of file, expected a value");
    char c = t_[pos_];
    if (c == '"' || c == '\'') {
      std::string s = string_literal();
      return Value::of_text(std::move(s), token_field(key) ? Scalar::Token : Scalar::String);
    }
    if (c == '@') return Value::of_text(asset_literal(), Scalar::Asset);
    if (c == '<') return Value::make_paths({path_literal()});
    if (c == '{') return Value::make_dict(dictionary());
    if (c == '[' || c == '(') {
      char close = c == '[' ? ']' : ')';
      ++pos_;
      std::vector<Value> items;
      while (!peek(close)) {
        if (pos_ >= t_.size()) fail("unexpected end of file in list");
        items.push_back(untyped_value(key));
        if (!accept(',')) break;
      }
      expect(close);
      return list_value(items, c == '(');
    }
    if (ident_start(c)) {
      std::string w = identifier();
      if (w == "None") return Value::blocked();
      if (w == "true") return Value::of_bool(true);
      if (w == "false") return Value::of_bool(false);
      if (w == "inf" || w == "nan") return Value::of_double(w == "inf" ? INFINITY : NAN);
      return Value::of_text(w, Scalar::Token);
    }
    std::size_t at = pos_;
    std::string_view s = number_text();
    pos_ = at;
    if (s.find_first_of(".eEn") != std::string_view::npos)
      return Value::of_double(floating<double>("double"));
    std::int64_t v = integer<std::int64_t>("int64");
    bool small = v >= std::numeric_limits<std::int32_t>::min() &&
                 v <= std::numeric_limits<std::int32_t>::max();
    return Value::of_int(v, small ? Scalar::Int : Scalar::Int64);
  }
  // A homogeneous list of untyped items becomes an array of their type.
  Value list_value(const std::vector<Value>& items, bool tuple) {
    Payload p;
    if (items.empty()) return Value::make_array(type_of(Scalar::Token), std::move(p));
    const Value& f = items[0];
    bool paths = f.form == Form::PathVector;
    bool all_scalar = true, any_real = false;
    for (auto& v : items) {
      if (paths && v.form == Form::PathVector) {
        p.texts.push_back(v.texts().empty() ? "" : v.texts()[0]);
        continue;
      }
      // items of one kind, or numbers of any kinds ("a" beside 1 is neither)
      auto numeric = [](const Value& x) {
        return x.form == Form::Scalar && x.type &&
               (is_integer(x.type->scalar) || is_floating(x.type->scalar));
      };
      if (v.form != Form::Scalar || f.form != Form::Scalar || !v.type || !f.type ||
          (v.type->scalar != f.type->scalar && !(numeric(v) && numeric(f))))
        all_scalar = false;
      else
        any_real |= is_floating(v.type->scalar);
    }
    if (paths) return Value::make_paths(std::move(p.texts));
    if (!all_scalar) return Value::make_array(type_of(Scalar::Token), {});
    Scalar s = f.type->scalar;
    if (is_text(s)) {
      for (auto& v : items) p.texts.push_back(v.texts()[0]);
      return Value::make_array(type_of(s), std::move(p));
    }
    if (any_real) {
      for (auto& v : items)
        p.reals.push_back(is_floating(v.type->scalar) ? v.reals()[0]
                                                      : static_cast<double>(v.ints()[0]));
      if (tuple && items.size() >= 2 && items.size() <= 4) {
        static const char* names[] = {"", "", "double2", "double3", "double4"};
        return Value::make_scalar(*find_type(names[items.size()]), std::move(p));
      }
      return Value::make_array(type_of(Scalar::Double), std::move(p));
    }
    for (auto& v : items) p.ints.push_back(v.ints()[0]);
    return Value::make_array(type_of(s), std::move(p));
  }
  Dictionary dictionary() {
    Nest n(*this);
    expect('{');
    Dictionary d;
    while (!peek('}')) {
      if (pos_ >= t_.size()) fail("unexpected end of file in dictionary");
      std::size_t at = pos_;
      std::string tname = identifier();
      std::string key = peek('"') || peek('\'') ? string_literal() : identifier();
      expect('=');
      Value v;
      if (tname == "dictionary") {
        v = Value::make_dict(dictionary());
      } else {
        auto [t, arr] = type_name_of(at, tname);
        v = typed_value(*t, arr);
      }
      d.emplace_back(std::move(key), std::move(v));
      accept(';');
      accept(',');
    }
    expect('}');
    return d;
  }
  std::pair<const TypeInfo*, bool> type_name_of(std::size_t at, std::string name) {
    bool array = false;
    if (name.size() > 2 && name.ends_with("[]")) {
      name.resize(name.size() - 2);
      array = true;
    }
    auto r = type_name(at, name);
    return {r.first, array || r.second};
  }

  // ---- list edits ----
  EditKind edit_keyword() {
    skip_ws();
    std::size_t s = pos_;
    if (!at_identifier()) return EditKind::None;
    std::string w = identifier();
    if (w == "add") return EditKind::Add;
    if (w == "delete") return EditKind::Delete;
    if (w == "prepend") return EditKind::Prepend;
    if (w == "append") return EditKind::Append;
    if (w == "reorder") return EditKind::Reorder;
    pos_ = s;
    return EditKind::None;
  }
  static void edit_into(ListOp& op, EditKind k, std::vector<std::string> items) {
    switch (k) {
      case EditKind::None:
      case EditKind::Explicit:
        op.is_explicit = true;
        op.explicit_items = std::move(items);
        break;
      case EditKind::Add:
        op.added = std::move(items);
        break;
      case EditKind::Delete:
        op.deleted = std::move(items);
        break;
      case EditKind::Prepend:
        op.prepended = std::move(items);
        break;
      case EditKind::Append:
        op.appended = std::move(items);
        break;
      case EditKind::Reorder:
        op.ordered = std::move(items);
        break;
    }
  }
  template <class T>
  static void edit_into(ListEdits<T>& op, EditKind k, std::vector<T> items) {
    switch (k) {
      case EditKind::None:
      case EditKind::Explicit:
      case EditKind::Reorder:
        op.is_explicit = true;
        op.explicit_items = std::move(items);
        break;
      case EditKind::Add:
        op.added = std::move(items);
        break;
      case EditKind::Delete:
        op.deleted = std::move(items);
        break;
      case EditKind::Prepend:
        op.prepended = std::move(items);
        break;
      case EditKind::Append:
        op.appended = std::move(items);
        break;
    }
  }
  // One item or a bracketed list of items read by `one`; "None" is empty.
  template <class F>
  auto one_or_list(F one) -> std::vector<decltype(one())> {
    std::vector<decltype(one())> out;
    if (accept_word("None")) return out;
    if (accept('[')) {
      while (!peek(']')) {
        if (pos_ >= t_.size()) fail("unexpected end of file in list");
        out.push_back(one());
        if (!accept(',')) break;
      }
      expect(']');
      return out;
    }
    out.push_back(one());
    return out;
  }
  std::vector<std::string> string_list() {
    return one_or_list([&] { return string_literal(); });
  }
  // Skips a parenthesised block of layer offsets or custom data.
  void skip_parens() {
    Nest n(*this);
    expect('(');
    while (!peek(')')) {
      if (pos_ >= t_.size()) fail("unexpected end of file, expected ')'");
      if (peek('(')) {
        skip_parens();
      } else if (peek('{')) {
        dictionary();
      } else if (peek('"') || peek('\'')) {
        string_literal();
      } else {
        ++pos_;
      }
    }
    ++pos_;
  }
  ArcTarget arc_target() {
    ArcTarget a;
    skip_ws();
    if (peek('@')) a.asset_path = asset_literal();
    if (peek('<')) a.prim_path = path_literal();
    if (a.asset_path.empty() && a.prim_path.empty()) fail("expected an asset path or a prim path");
    if (peek('(')) skip_parens();
    return a;
  }

  // ---- metadata blocks ----
  void layer_metadata() {
    Nest n(*this);
    expect('(');
    while (!accept(')')) {
      if (pos_ >= t_.size()) fail("unexpected end of file, expected ')'");
      if (peek('"') || peek('\'')) {
        layer_->metadata.emplace_back("doc", Value::of_text(string_literal(), Scalar::String));
        continue;
      }
      EditKind k = edit_keyword();
      std::string key = identifier();
      expect('=');
      if (key == "subLayers") {
        auto subs = one_or_list([&] {
          if (!peek('@')) fail("expected an asset path");
          std::string a = asset_literal();
          if (peek('(')) skip_parens();
          return a;
        });
        layer_->sublayers = std::move(subs);
      } else if (key == "relocates") {
        relocates();
      } else {
        Value v = untyped_value(key);
        (void)k;
        set_meta(layer_->metadata, key, std::move(v));
      }
      accept(';');
    }
  }
  void relocates() {
    Nest n(*this);
    expect('{');
    while (!peek('}')) {
      if (pos_ >= t_.size()) fail("unexpected end of file in relocates");
      path_literal();
      expect(':');
      path_literal();
      if (!accept(',')) break;
    }
    expect('}');
  }
  static void set_meta(Dictionary& d, const std::string& key, Value v) {
    for (auto& [k, old] : d) {
      if (k == key) {
        old = std::move(v);
        return;
      }
    }
    d.emplace_back(key, std::move(v));
  }
  void prim_metadata(PrimSpec& sdef) {
    Nest n(*this);
    expect('(');
    ListOp api;
    bool has_api = false;
    while (!accept(')')) {
      if (pos_ >= t_.size()) fail("unexpected end of file, expected ')'");
      if (peek('"') || peek('\'')) {
        set_meta(sdef.metadata, "doc", Value::of_text(string_literal(), Scalar::String));
        continue;
      }
      EditKind k = edit_keyword();
      std::string key = identifier();
      expect('=');
      if (key == "references" || key == "payload" || key == "payloads") {
        auto items = one_or_list([&] { return arc_target(); });
        edit_into(key == "references" ? sdef.references : sdef.payloads, k, std::move(items));
      } else if (key == "inherits" || key == "specializes") {
        auto items = one_or_list([&] { return path_literal(); });
        edit_into(key == "inherits" ? sdef.inherits : sdef.specializes, k, std::move(items));
      } else if (key == "apiSchemas") {
        edit_into(api, k, string_list());
        has_api = true;
      } else if (key == "variantSets") {
        edit_into(sdef.variant_set_names, k, string_list());
      } else if (key == "variants") {
        Nest m(*this);
        expect('{');
        while (!peek('}')) {
          if (pos_ >= t_.size()) fail("unexpected end of file in variants");
          expect_word("string");
          std::string set = identifier();
          expect('=');
          std::string sel = string_literal();
          sdef.variant_selection.emplace_back(std::move(set), std::move(sel));
          accept(';');
          accept(',');
        }
        expect('}');
      } else if (key == "relocates") {
        relocates();
      } else {
        set_meta(sdef.metadata, key, untyped_value(key));
      }
      accept(';');
    }
    if (has_api) set_meta(sdef.metadata, "apiSchemas", Value::make_list_op(Form::TokenListOp, api));
  }
  void property_metadata(PropertySpec& prop) {
    Nest n(*this);
    expect('(');
    while (!accept(')')) {
      if (pos_ >= t_.size()) fail("unexpected end of file, expected ')'");
      if (peek('"') || peek('\'')) {
        set_meta(prop.metadata, "doc", Value::of_text(string_literal(), Scalar::String));
        continue;
      }
      edit_keyword();
      std::string key = identifier();
      expect('=');
      set_meta(prop.metadata, key, untyped_value(key));
      accept(';');
    }
  }

  // ---- prims and properties ----
  void prim_statement(const std::string& spec_word, const std::string& parent) {
    Nest n(*this);
    std::string type;
    if (at_identifier()) type = identifier();
    std::size_t at = (skip_ws(), pos_);
    std::string name = string_literal();
    if (!is_identifier(name)) fail_at(at, "invalid prim name \"" + name + "\"");
    std::string path = child_path(parent, name);
    PrimSpec& parent_spec = layer_->prims[parent];
    if (layer_->prims.contains(path)) fail_at(at, "duplicate prim " + path);
    parent_spec.children.push_back(name);
    PrimSpec& sdef = layer_->prims[path];
    sdef.specifier = spec_word == "def"    ? Specifier::Def
                     : spec_word == "over" ? Specifier::Over
                                           : Specifier::Class;
    sdef.type_name = type;
    if (peek('(')) prim_metadata(layer_->prims[path]);
    prim_body(path);
  }
  void prim_body(const std::string& path) {
    expect('{');
    for (;;) {
      skip_ws();
      if (pos_ >= t_.size()) fail("unexpected end of file, expected '}'");
      if (accept('}')) return;
      std::size_t at = pos_;
      if (accept(';')) continue;
      std::string w = identifier();
      if (w == "def" || w == "over" || w == "class") {
        prim_statement(w, path);
      } else if (w == "variantSet") {
        variant_set(path);
      } else if (w == "reorder" && (accept_word("nameChildren") || peek_properties())) {
        bool children = t_.substr(0, pos_).ends_with("nameChildren");
        expect('=');
        auto names = string_list();
        (children ? layer_->prims[path].child_order : layer_->prims[path].property_order) = names;
      } else {
        pos_ = at;
        property(path);
      }
    }
  }
  bool peek_properties() { return accept_word("properties"); }
  void variant_set(const std::string& path) {
    Nest n(*this);
    std::string set = string_literal();
    expect('=');
    expect('{');
    std::vector<std::string> names;
    while (!accept('}')) {
      if (pos_ >= t_.size()) fail("unexpected end of file in variantSet");
      std::string v = string_literal();
      std::string vpath = path + "{" + set + "=" + v + "}";
      names.push_back(v);
      PrimSpec& vs = layer_->prims[vpath];
      vs.specifier = Specifier::Over;
      if (peek('(')) prim_metadata(layer_->prims[vpath]);
      Nest m(*this);
      prim_body(vpath);
    }
    auto& sets = layer_->prims[path].variant_sets;
    sets.emplace_back(set, std::move(names));
  }
  PropertySpec& property_spec(const std::string& prim, const std::string& name, bool attribute,
                              std::size_t at) {
    PrimSpec& sdef = layer_->prims[prim];
    auto [it, added] = sdef.props.try_emplace(name);
    if (added) {
      sdef.properties.push_back(name);
      it->second.name = name;
      it->second.is_attribute = attribute;
    } else if (it->second.is_attribute != attribute) {
      fail_at(at, "property " + name + " is both an attribute and a relationship");
    }
    return it->second;
  }
  void property(const std::string& prim) {
    EditKind k = edit_keyword();
    bool custom = false, uniform = false;
    for (;;) {
      if (accept_word("custom")) {
        custom = true;
      } else if (accept_word("uniform") || accept_word("config")) {
        uniform = true;
      } else if (accept_word("varying")) {
      } else {
        break;
      }
    }
    std::size_t at = (skip_ws(), pos_);
    std::string tname = identifier();
    if (tname == "rel") {
      std::size_t nat = (skip_ws(), pos_);
      std::string name = identifier();
      if (accept('.')) {
        std::string field = identifier();
        if (field != "default") fail_at(nat, "unsupported relationship field ." + field);
      }
      PropertySpec& prop = property_spec(prim, name, false, nat);
      prop.custom |= custom;
      if (accept('=')) {
        edit_into(prop.targets, k, one_or_list([&] { return anchored_path(prim); }));
      }
      if (peek('(')) property_metadata(prop);
      return;
    }
    auto [type, array] = type_name(at, tname);
    std::size_t nat = (skip_ws(), pos_);
    std::string name = identifier();
    std::string field;
    if (accept('.')) field = identifier();
    PropertySpec& prop = property_spec(prim, name, true, nat);
    prop.custom |= custom;
    prop.uniform |= uniform;
    prop.type_name = std::string(type->name) + (array ? "[]" : "");
    if (field == "connect") {
      prop.has_connections = true;
      if (accept('=')) edit_into(prop.targets, k, one_or_list([&] { return anchored_path(prim); }));
    } else if (field == "timeSamples") {
      expect('=');
      time_samples(*type, array, prop);
    } else if (field == "spline") {
      expect('=');
      skip_braces();
    } else if (!field.empty()) {
      fail_at(nat, "unknown attribute field ." + field);
    } else if (accept('=')) {
      prop.default_value = typed_value(*type, array);
    }
    if (peek('(')) property_metadata(prop);
  }
  void time_samples(const TypeInfo& t, bool array, PropertySpec& prop) {
    if (accept_word("None")) return;
    expect('{');
    while (!peek('}')) {
      if (pos_ >= t_.size()) fail("unexpected end of file in timeSamples");
      floating<double>("time");
      expect(':');
      typed_value(t, array);
      prop.has_time_samples = true;
      if (!accept(',')) break;
    }
    expect('}');
  }
  void skip_braces() {
    Nest n(*this);
    expect('{');
    while (!peek('}')) {
      if (pos_ >= t_.size()) fail("unexpected end of file, expected '}'");
      if (peek('{')) {
        skip_braces();
      } else if (peek('"') || peek('\'')) {
        string_literal();
      } else {
        ++pos_;
      }
    }
    ++pos_;
  }

  std::string_view t_;
  const std::string& file_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::shared_ptr<Layer> layer_;
};

// The first invalid UTF-8 byte, as an offset, or npos.
std::size_t first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // eight ASCII bytes at a time: the whole of most files
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || !kavel_utils::is_valid_utf8(s.substr(i, n))) return i;
    i += n;
  }
  return std::string_view::npos;
}

}  // namespace

std::string Layer::default_prim() const {
  const Value* v = dict_find(metadata, "defaultPrim");
  if (!v || v->form != Form::Scalar || !is_text(v->type->scalar) || v->texts().empty()) return {};
  return v->texts()[0];
}

std::expected<std::shared_ptr<Layer>, std::string> parse_usda(std::string_view text,
                                                              const std::string& file) {
  std::size_t bad = first_invalid_utf8(text);
  if (bad != std::string_view::npos) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < bad; ++i) {
      if (text[i] == '\n') {
        ++line;
        start = i + 1;
      }
    }
    return std::unexpected(file + ":" + std::to_string(line) + ":" +
                           std::to_string(bad - start + 1) + ": invalid UTF-8");
  }
  try {
    return UsdaParser(text, file).run();
  } catch (const ParseFail& f) {
    return std::unexpected(f.message);
  }
}

}  // namespace usd_reader
