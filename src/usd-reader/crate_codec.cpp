#include "usd-reader/crate_codec.h"

#include <lz4.h>

#include <cstring>
#include <limits>
#include <map>
#include <type_traits>

namespace usd_reader::crate {

std::expected<std::string, std::string> decompress(std::string_view in, std::size_t expected) {
  if (in.empty()) return std::unexpected("empty compressed block");
  if (expected / 255 > in.size())
    return std::unexpected("compressed size too small for its output");
  std::string out(expected, '\0');
  auto chunks = static_cast<std::uint8_t>(in[0]);
  std::size_t pos = 1, written = 0;
  auto one = [&](std::string_view block) -> bool {
    if (block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return false;
    std::size_t room = expected - written;
    int cap = room > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(room);
    int n = LZ4_decompress_safe(block.data(), out.data() + written, static_cast<int>(block.size()),
                                cap);
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
    return true;
  };
  if (chunks == 0) {
    if (!one(in.substr(1))) return std::unexpected("corrupt LZ4 block");
  } else {
    for (int c = 0; c < chunks; ++c) {
      if (pos + 4 > in.size()) return std::unexpected("cut LZ4 chunk header");
      std::int32_t size;
      std::memcpy(&size, in.data() + pos, 4);
      pos += 4;
      if (size < 0 || static_cast<std::size_t>(size) > in.size() - pos)
        return std::unexpected("LZ4 chunk past its block");
      if (!one(in.substr(pos, static_cast<std::size_t>(size))))
        return std::unexpected("corrupt LZ4 block");
      pos += static_cast<std::size_t>(size);
    }
  }
  if (written != expected) return std::unexpected("LZ4 block decodes to the wrong size");
  return out;
}

std::string compress(std::string_view in) {
  int bound = LZ4_compressBound(static_cast<int>(in.size()));
  std::string out(static_cast<std::size_t>(bound) + 1, '\0');
  out[0] = 0;  // a single chunk
  int n = LZ4_compress_default(in.data(), out.data() + 1, static_cast<int>(in.size()), bound);
  out.resize(static_cast<std::size_t>(n) + 1);
  return out;
}

namespace {
template <class T>
using Small = std::conditional_t<sizeof(T) == 4, std::int8_t, std::int16_t>;
template <class T>
using Medium = std::conditional_t<sizeof(T) == 4, std::int16_t, std::int32_t>;
template <class T>
using Signed = std::make_signed_t<T>;
}  // namespace

template <class T>
std::expected<std::vector<T>, std::string> decode_ints(std::string_view compressed, std::size_t n) {
  using S = Signed<T>;
  // the coded form: common value, 2-bit codes, then the deltas that are not common
  std::size_t codes = (n * 2 + 7) / 8;
  // at least two bits per integer in an output of at most 255 bytes per input byte
  if (n / 4 > compressed.size() * 255) return std::unexpected("integer count past its block");
  // LZ4 never yields more than 255 bytes per input byte: the buffer is
  // bounded by that, not by the count the file claims.
  std::size_t max = std::min(sizeof(T) + codes + n * sizeof(T), compressed.size() * 255 + 16);
  if (compressed.empty()) return std::unexpected("empty compressed block");
  std::string buf(max, '\0');
  std::size_t written = 0;
  {
    auto chunks = static_cast<std::uint8_t>(compressed[0]);
    std::size_t pos = 1;
    auto one = [&](std::string_view block) -> bool {
      int cap = static_cast<int>(std::min<std::size_t>(max - written, INT32_MAX));
      int got = LZ4_decompress_safe(block.data(), buf.data() + written,
                                    static_cast<int>(block.size()), cap);
      if (got < 0) return false;
      written += static_cast<std::size_t>(got);
      return true;
    };
    if (chunks == 0) {
      if (!one(compressed.substr(1))) return std::unexpected("corrupt LZ4 block");
    } else {
      for (int c = 0; c < chunks; ++c) {
        if (pos + 4 > compressed.size()) return std::unexpected("cut LZ4 chunk header");
        std::int32_t size;
        std::memcpy(&size, compressed.data() + pos, 4);
        pos += 4;
        if (size < 0 || static_cast<std::size_t>(size) > compressed.size() - pos)
          return std::unexpected("LZ4 chunk past its block");
        if (!one(compressed.substr(pos, static_cast<std::size_t>(size))))
          return std::unexpected("corrupt LZ4 block");
        pos += static_cast<std::size_t>(size);
      }
    }
  }
  if (written < sizeof(T) + codes) return std::unexpected("integer block too short");
  S common;
  std::memcpy(&common, buf.data(), sizeof(T));
  const char* code = buf.data() + sizeof(T);
  std::size_t pos = sizeof(T) + codes;
  std::vector<T> out;
  out.reserve(n);
  S prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int c = (static_cast<std::uint8_t>(code[i / 4]) >> (2 * (i % 4))) & 3;
    S delta = 0;
    auto take = [&](auto tag) -> bool {
      using V = decltype(tag);
      if (pos + sizeof(V) > written) return false;
      V v;
      std::memcpy(&v, buf.data() + pos, sizeof(V));
      pos += sizeof(V);
      delta = static_cast<S>(v);
      return true;
    };
    bool ok = true;
    if (c == 0)
      delta = common;
    else if (c == 1)
      ok = take(Small<T>{});
    else if (c == 2)
      ok = take(Medium<T>{});
    else
      ok = take(S{});
    if (!ok) return std::unexpected("integer block too short");
    using U = std::make_unsigned_t<T>;
    prev = static_cast<S>(static_cast<U>(prev) + static_cast<U>(delta));
    out.push_back(static_cast<T>(prev));
  }
  return out;
}

template <class T>
std::string encode_ints(const std::vector<T>& values) {
  using S = Signed<T>;
  std::vector<S> deltas;
  S prev = 0;
  for (T v : values) {
    using U = std::make_unsigned_t<T>;
    deltas.push_back(static_cast<S>(static_cast<U>(v) - static_cast<U>(prev)));
    prev = static_cast<S>(v);
  }
  std::map<S, int> freq;
  for (S d : deltas) ++freq[d];
  S common = 0;
  int best = -1;
  for (auto& [d, c] : freq) {
    if (c > best) best = c, common = d;
  }
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &common, sizeof(T));
  std::string codes((values.size() * 2 + 7) / 8, '\0');
  std::string data;
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    S d = deltas[i];
    int c;
    auto put = [&](auto v) {
      char b[sizeof(v)];
      std::memcpy(b, &v, sizeof(v));
      data.append(b, sizeof(v));
    };
    if (d == common) {
      c = 0;
    } else if (d >= std::numeric_limits<Small<T>>::min() &&
               d <= std::numeric_limits<Small<T>>::max()) {
      c = 1, put(static_cast<Small<T>>(d));
    } else if (d >= std::numeric_limits<Medium<T>>::min() &&
               d <= std::numeric_limits<Medium<T>>::max()) {
      c = 2, put(static_cast<Medium<T>>(d));
    } else {
      c = 3, put(d);
    }
    codes[i / 4] = static_cast<char>(codes[i / 4] | (c << (2 * (i % 4))));
  }
  return compress(out + codes + data);
}

template std::expected<std::vector<std::uint32_t>, std::string> decode_ints(std::string_view,
                                                                            std::size_t);
template std::expected<std::vector<std::int32_t>, std::string> decode_ints(std::string_view,
                                                                           std::size_t);
template std::expected<std::vector<std::uint64_t>, std::string> decode_ints(std::string_view,
                                                                            std::size_t);
template std::expected<std::vector<std::int64_t>, std::string> decode_ints(std::string_view,
                                                                           std::size_t);
template std::string encode_ints(const std::vector<std::uint32_t>&);
template std::string encode_ints(const std::vector<std::int32_t>&);
template std::string encode_ints(const std::vector<std::uint64_t>&);
template std::string encode_ints(const std::vector<std::int64_t>&);

}  // namespace usd_reader::crate
