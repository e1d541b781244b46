#include "brevant-scene-descriptor/testing/byte_notation.h"

#include <bit>
#include <charconv>
#include <stdexcept>
#include <string>

namespace brevant_scene_descriptor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void bad(std::string_view token) {
  throw std::invalid_argument("bad byte-notation token `" + std::string(token) + "`");
}

void put_be(Bytes& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <class T>
T number(std::string_view text, std::string_view token) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) bad(token);
  return v;
}

std::uint8_t hex_byte(std::string_view text, std::string_view token) {
  std::uint8_t v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) bad(token);
  return v;
}

Bytes hex(std::string_view text, std::string_view token) {
  if (text.size() % 2 != 0) bad(token);
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out.push_back(hex_byte(text.substr(i, 2), token));
  }
  return out;
}

void put_int(Bytes& out, std::int64_t v) {
  if (v >= 0) {
    const auto u = static_cast<std::uint64_t>(v);
    if (u <= 0x7f) {
      out.push_back(static_cast<std::uint8_t>(u));
    } else if (u <= 0xff) {
      out.push_back(0xcc);
      put_be(out, u, 1);
    } else if (u <= 0xffff) {
      out.push_back(0xcd);
      put_be(out, u, 2);
    } else if (u <= 0xffffffffu) {
      out.push_back(0xce);
      put_be(out, u, 4);
    } else {
      out.push_back(0xcf);
      put_be(out, u, 8);
    }
  } else if (v >= -32) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else if (v >= INT8_MIN) {
    out.push_back(0xd0);
    put_be(out, static_cast<std::uint64_t>(v), 1);
  } else if (v >= INT16_MIN) {
    out.push_back(0xd1);
    put_be(out, static_cast<std::uint64_t>(v), 2);
  } else if (v >= INT32_MIN) {
    out.push_back(0xd2);
    put_be(out, static_cast<std::uint64_t>(v), 4);
  } else {
    out.push_back(0xd3);
    put_be(out, static_cast<std::uint64_t>(v), 8);
  }
}

void put_str(Bytes& out, std::string_view s) {
  const std::size_t n = s.size();
  if (n <= 31) {
    out.push_back(static_cast<std::uint8_t>(0xa0 | n));
  } else if (n <= 0xff) {
    out.push_back(0xd9);
    put_be(out, n, 1);
  } else if (n <= 0xffff) {
    out.push_back(0xda);
    put_be(out, n, 2);
  } else {
    out.push_back(0xdb);
    put_be(out, n, 4);
  }
  out.insert(out.end(), s.begin(), s.end());
}

void put_bin(Bytes& out, const Bytes& b) {
  const std::size_t n = b.size();
  if (n <= 0xff) {
    out.push_back(0xc4);
    put_be(out, n, 1);
  } else if (n <= 0xffff) {
    out.push_back(0xc5);
    put_be(out, n, 2);
  } else {
    out.push_back(0xc6);
    put_be(out, n, 4);
  }
  out.insert(out.end(), b.begin(), b.end());
}

void put_header(Bytes& out, std::uint64_t n, std::uint8_t fix, std::uint8_t m16, std::uint8_t m32) {
  if (n <= 15) {
    out.push_back(static_cast<std::uint8_t>(fix | n));
  } else if (n <= 0xffff) {
    out.push_back(m16);
    put_be(out, n, 2);
  } else {
    out.push_back(m32);
    put_be(out, n, 4);
  }
}

}  // namespace

std::vector<std::uint8_t> msgpack_bytes(std::string_view notation) {
  Bytes out;
  std::size_t i = 0;
  while (i < notation.size()) {
    if (notation[i] == ' ' || notation[i] == '\n' || notation[i] == '\t') {
      ++i;
      continue;
    }
    if (notation[i] == '"') {
      std::string s;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= notation.size()) bad(notation.substr(i));
        const char c = notation[j];
        if (c == '"') break;
        if (c != '\\') {
          s += c;
          continue;
        }
        if (j + 1 >= notation.size()) bad(notation.substr(i));
        const char e = notation[++j];
        if (e == 'x') {
          if (j + 2 >= notation.size()) bad(notation.substr(i));
          s += static_cast<char>(hex_byte(notation.substr(j + 1, 2), notation.substr(i)));
          j += 2;
        } else {
          s += e;
        }
      }
      put_str(out, s);
      i = j + 1;
      continue;
    }
    std::size_t j = notation.find_first_of(" \n\t", i);
    if (j == std::string_view::npos) j = notation.size();
    const std::string_view token = notation.substr(i, j - i);
    i = j;
    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos) {
      if (token == "nil") {
        out.push_back(0xc0);
      } else if (token == "true") {
        out.push_back(0xc3);
      } else if (token == "false") {
        out.push_back(0xc2);
      } else {
        put_int(out, number<std::int64_t>(token, token));
      }
      continue;
    }
    const std::string_view kind = token.substr(0, colon);
    const std::string_view arg = token.substr(colon + 1);
    struct Width {
      std::string_view name;
      std::uint8_t marker;
      int bytes;
      bool is_signed;
    };
    static constexpr Width kWidths[] = {
        {"u8", 0xcc, 1, false},  {"u16", 0xcd, 2, false}, {"u32", 0xce, 4, false},
        {"u64", 0xcf, 8, false}, {"i8", 0xd0, 1, true},   {"i16", 0xd1, 2, true},
        {"i32", 0xd2, 4, true},  {"i64", 0xd3, 8, true},
    };
    bool done = false;
    for (const Width& w : kWidths) {
      if (kind != w.name) continue;
      out.push_back(w.marker);
      const std::uint64_t v = w.is_signed
                                  ? static_cast<std::uint64_t>(number<std::int64_t>(arg, token))
                                  : number<std::uint64_t>(arg, token);
      put_be(out, v, w.bytes);
      done = true;
    }
    if (done) continue;
    if (kind == "f32") {
      out.push_back(0xca);
      put_be(out, std::bit_cast<std::uint32_t>(number<float>(arg, token)), 4);
    } else if (kind == "f64") {
      out.push_back(0xcb);
      put_be(out, std::bit_cast<std::uint64_t>(number<double>(arg, token)), 8);
    } else if (kind == "str") {
      put_str(out, arg);
    } else if (kind == "bin") {
      put_bin(out, hex(arg, token));
    } else if (kind == "raw") {
      const Bytes b = hex(arg, token);
      out.insert(out.end(), b.begin(), b.end());
    } else if (kind == "map") {
      put_header(out, number<std::uint64_t>(arg, token), 0x80, 0xde, 0xdf);
    } else if (kind == "arr") {
      put_header(out, number<std::uint64_t>(arg, token), 0x90, 0xdc, 0xdd);
    } else if (kind == "m16" || kind == "a16") {
      out.push_back(kind == "m16" ? 0xde : 0xdc);
      put_be(out, number<std::uint16_t>(arg, token), 2);
    } else if (kind == "m32" || kind == "a32") {
      out.push_back(kind == "m32" ? 0xdf : 0xdd);
      put_be(out, number<std::uint32_t>(arg, token), 4);
    } else {
      bad(token);
    }
  }
  return out;
}

}  // namespace brevant_scene_descriptor::testing
