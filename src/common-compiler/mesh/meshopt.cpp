// EXT_meshopt_compression assets rewritten as plain GLB documents.

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include "common-compiler/mesh/gltf.h"

namespace common_compiler {
namespace {

using nlohmann::json;

constexpr std::string_view kExt = "EXT_meshopt_compression";
constexpr std::uint32_t kGlbMagic = 0x46546C67;
constexpr std::uint32_t kChunkJson = 0x4E4F534A;
constexpr std::uint32_t kChunkBin = 0x004E4942;
// The codecs reach about 64:1 on the most regular data; twice that plus a
// fixed allowance still bounds what a view can make us allocate.
constexpr std::uint64_t kMaxDecodeRatio = 128;
constexpr std::uint64_t kDecodeAllowance = 1u << 20;

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A member counts only as a JSON integer without sign, fraction or exponent.
std::optional<std::uint64_t> get_u64(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string get_string_or(const json& obj, const char* key, const char* fallback) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

bool array_holds_ext(const json& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return false;
  for (const json& e : *it) {
    if (e.is_string() && e.get_ref<const std::string&>() == kExt) return true;
  }
  return false;
}

LoadError parse_error(std::string text) {
  return LoadError::parse(std::move(text));
}

std::expected<std::vector<std::vector<std::uint8_t>>, LoadError> load_buffers(
    const json& buffers, std::optional<std::span<const std::uint8_t>> bin,
    const std::string& path_text) {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(buffers.size());
  bool bin_taken = false;
  const std::filesystem::path dir = std::filesystem::path(path_text).parent_path();
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const json& b = buffers[i];
    const json* uri = nullptr;
    if (b.is_object()) {
      auto it = b.find("uri");
      if (it != b.end() && it->is_string()) uri = &*it;
    }
    if (uri == nullptr) {
      if (bin && !bin_taken) {
        out.emplace_back(bin->begin(), bin->end());
        bin_taken = true;
      } else {
        out.emplace_back();
      }
      continue;
    }
    const std::string& u = uri->get_ref<const std::string&>();
    if (u.size() >= 5 && u.starts_with("data:")) {
      const std::size_t at = u.find("base64,");
      if (at == std::string::npos) {
        return std::unexpected(parse_error(
            fmt::format("buffer[{}] data URI: only base64 data URIs are supported", i)));
      }
      auto data = decode_base64_strict(std::string_view(u).substr(at + 7));
      if (!data) {
        return std::unexpected(
            parse_error(fmt::format("buffer[{}] data URI: invalid base64: {}", i, data.error())));
      }
      out.push_back(std::move(*data));
      continue;
    }
    const std::filesystem::path file = dir / u;
    // Only regular files: a device such as /dev/zero would never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      return std::unexpected(
          parse_error(fmt::format("buffer[{}] file `{}`: {}: {}", i, u, file.string(),
                                  ec ? ec.message() : "not a regular file")));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> data;
    if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      return std::unexpected(parse_error(
          fmt::format("buffer[{}] file `{}`: {}: {}", i, u, file.string(), std::strerror(errno))));
    }
    out.push_back(std::move(data));
  }
  return out;
}

// The decoders abort on element sizes they do not take; refuse those first.
std::expected<void, std::string> check_decode_shape(const std::string& mode, std::uint64_t count,
                                                    std::uint64_t stride) {
  if (mode == "ATTRIBUTES") {
    if (stride < 4 || stride > 256 || stride % 4 != 0) {
      return std::unexpected(fmt::format(
          "meshopt byteStride {} must be a multiple of 4 from 4 to 256 for ATTRIBUTES", stride));
    }
  } else if (mode == "TRIANGLES" || mode == "INDICES") {
    if (stride != 2 && stride != 4) {
      return std::unexpected(
          fmt::format("meshopt byteStride {} must be 2 or 4 for {}", stride, mode));
    }
    if (mode == "TRIANGLES" && count % 3 != 0) {
      return std::unexpected(
          fmt::format("meshopt count {} is not a multiple of 3 for TRIANGLES", count));
    }
  } else {
    return std::unexpected(fmt::format("unsupported meshopt mode `{}`", mode));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> compressed_view(
    const json& ext, const std::vector<std::vector<std::uint8_t>>& buffers) {
  const auto buffer = get_u64(ext, "buffer");
  if (!buffer) return std::unexpected(std::string("meshopt: missing buffer"));
  const std::uint64_t offset = get_u64(ext, "byteOffset").value_or(0);
  const auto length = get_u64(ext, "byteLength");
  if (!length) return std::unexpected(std::string("meshopt: missing byteLength"));
  const auto stride = get_u64(ext, "byteStride");
  if (!stride) return std::unexpected(std::string("meshopt: missing byteStride"));
  const auto count = get_u64(ext, "count");
  if (!count) return std::unexpected(std::string("meshopt: missing count"));
  const std::string mode = get_string_or(ext, "mode", "ATTRIBUTES");
  const std::string filter = get_string_or(ext, "filter", "NONE");
  auto src = slice_buffer_range(buffers, *buffer, offset, *length);
  if (!src) return std::unexpected(src.error());
  if (*count != 0 && *stride > std::numeric_limits<std::size_t>::max() / *count) {
    return std::unexpected(
        fmt::format("meshopt: count {} * stride {} overflows usize", *count, *stride));
  }
  const std::uint64_t size = *count * *stride;
  if (auto shape = check_decode_shape(mode, *count, *stride); !shape) {
    return std::unexpected(shape.error());
  }
  if (size > kMaxDecodeRatio * src->size() + kDecodeAllowance) {
    return std::unexpected(fmt::format("meshopt: count {} * stride {} cannot decode from {} bytes",
                                       *count, *stride, src->size()));
  }
  std::vector<std::uint8_t> dest(size, 0);
  int rc = 0;
  if (mode == "ATTRIBUTES") {
    rc = meshopt_decodeVertexBuffer(dest.data(), *count, *stride, src->data(), src->size());
  } else if (mode == "TRIANGLES") {
    rc = meshopt_decodeIndexBuffer(dest.data(), *count, *stride, src->data(), src->size());
  } else {
    rc = meshopt_decodeIndexSequence(dest.data(), *count, *stride, src->data(), src->size());
  }
  if (rc != 0)
    return std::unexpected(fmt::format("meshopt decode failed (mode `{}`, code {})", mode, rc));
  if (filter != "NONE") {
    return std::unexpected(fmt::format(
        "meshopt filter `{}` is unsupported (asset must be encoded without quantization)", filter));
  }
  return dest;
}

}  // namespace

bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected(fmt::format("invalid length {}", text.size()));
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || (v[k] = base64_value(c)) < 0) {
        return std::unexpected(
            fmt::format("invalid byte {} at offset {}", int(std::uint8_t(c)), i + k));
      }
    }
    const std::uint32_t n = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 |
                            std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
    // Canonical padding: the bits below the last kept byte must be zero.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) {
      return std::unexpected(fmt::format("invalid last symbol at offset {}", i + 3 - pad));
    }
    out.push_back(std::uint8_t(n >> 16));
    if (pad < 2) out.push_back(std::uint8_t(n >> 8));
    if (pad < 1) out.push_back(std::uint8_t(n));
  }
  return out;
}

std::vector<std::uint8_t> write_glb(std::string_view json_text, std::span<const std::uint8_t> bin) {
  const std::size_t j = (json_text.size() + 3) / 4 * 4;
  const std::size_t b = (bin.size() + 3) / 4 * 4;
  std::vector<std::uint8_t> out;
  out.reserve(28 + j + b);
  put32(out, kGlbMagic);
  put32(out, 2);
  put32(out, std::uint32_t(28 + j + b));
  put32(out, std::uint32_t(j));
  put32(out, kChunkJson);
  out.insert(out.end(), json_text.begin(), json_text.end());
  out.resize(20 + j, 0x20);
  put32(out, std::uint32_t(b));
  put32(out, kChunkBin);
  out.insert(out.end(), bin.begin(), bin.end());
  out.resize(28 + j + b, 0);
  return out;
}

std::expected<GlbParts, std::string> split_glb(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return std::unexpected(std::string("GLB shorter than its 12-byte header"));
  if (le32(bytes.data()) != kGlbMagic) return std::unexpected(std::string("not a GLB container"));
  if (le32(bytes.data() + 4) != 2) {
    return std::unexpected(fmt::format("GLB version {} is not 2", le32(bytes.data() + 4)));
  }
  const std::uint64_t total = le32(bytes.data() + 8);
  if (total > bytes.size()) {
    return std::unexpected(fmt::format("GLB declares {} bytes but holds {}", total, bytes.size()));
  }
  GlbParts parts;
  bool have_json = false;
  std::uint64_t at = 12;
  while (at < total) {
    if (total - at < 8) return std::unexpected(fmt::format("GLB chunk header cut at {}", at));
    const std::uint64_t len = le32(bytes.data() + at);
    const std::uint32_t type = le32(bytes.data() + at + 4);
    if (len > total - at - 8) {
      return std::unexpected(fmt::format("GLB chunk at {} of {} bytes runs past the end", at, len));
    }
    const std::uint8_t* data = bytes.data() + at + 8;
    if (!have_json) {
      if (type != kChunkJson) return std::unexpected(std::string("GLB does not start with JSON"));
      parts.json = std::string_view(reinterpret_cast<const char*>(data), len);
      have_json = true;
    } else if (type == kChunkBin && !parts.bin) {
      parts.bin = std::span<const std::uint8_t>(data, len);
    }
    at += 8 + len;
  }
  if (!have_json) return std::unexpected(std::string("GLB has no JSON chunk"));
  return parts;
}

std::expected<std::span<const std::uint8_t>, std::string> slice_buffer_range(
    const std::vector<std::vector<std::uint8_t>>& buffers, std::uint64_t index,
    std::uint64_t offset, std::uint64_t length) {
  if (index >= buffers.size())
    return std::unexpected(fmt::format("buffer index {} out of range", index));
  if (offset > std::numeric_limits<std::size_t>::max() - length) {
    return std::unexpected(
        fmt::format("byte range {}+{} overflows usize for buffer {}", offset, length, index));
  }
  const std::vector<std::uint8_t>& b = buffers[index];
  if (offset + length > b.size()) {
    return std::unexpected(
        fmt::format("byte range {}..{} out of buffer {}", offset, offset + length, index));
  }
  return std::span<const std::uint8_t>(b.data() + offset, length);
}

std::expected<std::optional<std::vector<std::uint8_t>>, LoadError> transcode_meshopt_gltf(
    std::span<const std::uint8_t> bytes, const std::string& path_text) {
  if (bytes.size() < 4) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<std::span<const std::uint8_t>> bin;
  if (le32(bytes.data()) == kGlbMagic) {
    auto parts = split_glb(bytes);
    if (!parts) {
      return std::unexpected(
          parse_error("invalid GLB while probing meshopt: <" + parts.error() + ">"));
    }
    text = parts->json;
    bin = parts->bin;
  }
  if (text.size() < kExt.size() || text.find(kExt) == std::string_view::npos) return std::nullopt;
  if (!json_depth_within(text, kMaxJsonDepth)) {
    return std::unexpected(parse_error(fmt::format(
        "invalid glTF JSON while probing meshopt: <nested deeper than {} levels>", kMaxJsonDepth)));
  }
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(
        parse_error(std::string("invalid glTF JSON while probing meshopt: <") + e.what() + ">"));
  }
  if (!root.is_object() ||
      !(array_holds_ext(root, "extensionsRequired") || array_holds_ext(root, "extensionsUsed"))) {
    return std::nullopt;
  }
  auto buffers_it = root.find("buffers");
  if (buffers_it == root.end() || !buffers_it->is_array()) {
    return std::unexpected(parse_error("meshopt glTF has no buffers"));
  }
  auto buffers = load_buffers(*buffers_it, bin, path_text);
  if (!buffers) return std::unexpected(buffers.error());

  json views_in = json::array();
  if (auto it = root.find("bufferViews"); it != root.end() && it->is_array()) views_in = *it;
  std::vector<std::uint8_t> out;
  json views_out = json::array();
  for (std::size_t v = 0; v < views_in.size(); ++v) {
    const json& view = views_in[v];
    const json* ext = nullptr;
    if (view.is_object()) {
      if (auto e = view.find("extensions"); e != view.end() && e->is_object()) {
        if (auto m = e->find(kExt); m != e->end()) ext = &*m;
      }
    }
    std::expected<std::vector<std::uint8_t>, std::string> data;
    if (ext != nullptr) {
      data = compressed_view(*ext, *buffers);
    } else {
      const auto buffer = get_u64(view, "buffer");
      const auto length = get_u64(view, "byteLength");
      if (!buffer) {
        data = std::unexpected(std::string("missing buffer"));
      } else if (!length) {
        data = std::unexpected(std::string("missing byteLength"));
      } else if (auto src = slice_buffer_range(*buffers, *buffer,
                                               get_u64(view, "byteOffset").value_or(0), *length);
                 !src) {
        data = std::unexpected(src.error());
      } else {
        data = std::vector<std::uint8_t>(src->begin(), src->end());
      }
    }
    if (!data) {
      return std::unexpected(
          LoadError::compile(fmt::format("bufferView[{}]: {}", v, data.error())));
    }
    out.resize((out.size() + 3) / 4 * 4, 0);
    json nv = json::object();
    nv["buffer"] = 0;
    nv["byteOffset"] = out.size();
    nv["byteLength"] = data->size();
    if (view.is_object()) {
      if (auto s = view.find("byteStride"); s != view.end()) nv["byteStride"] = *s;
      if (auto t = view.find("target"); t != view.end()) nv["target"] = *t;
    }
    out.insert(out.end(), data->begin(), data->end());
    views_out.push_back(std::move(nv));
  }
  out.resize((out.size() + 3) / 4 * 4, 0);
  root["bufferViews"] = std::move(views_out);
  root["buffers"] = json::array({json{{"byteLength", out.size()}}});
  for (const char* key : {"extensionsRequired", "extensionsUsed"}) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_array()) continue;
    json kept = json::array();
    for (json& e : *it) {
      if (!(e.is_string() && e.get_ref<const std::string&>() == kExt)) kept.push_back(std::move(e));
    }
    if (kept.empty()) {
      root.erase(key);
    } else {
      *it = std::move(kept);
    }
  }
  std::string dumped;
  try {
    dumped = root.dump();
  } catch (const json::exception& e) {
    return std::unexpected(
        LoadError::compile(std::string("re-serialize transcoded glTF: <") + e.what() + ">"));
  }
  return write_glb(dumped, out);
}

}  // namespace common_compiler
