// glTF 2.0 and GLB files through tinygltf: one mesh per triangle primitive.
//
// tinygltf gets our own file callbacks (no shell-style path expansion, and
// they tell a failed buffer read apart from bad content) and an image loader
// that decodes nothing: only geometry is imported. Its JSON parser recurses,
// so deep documents are refused before it runs. Accessor data is read here,
// with every offset, stride and count checked against the loaded buffer
// before a byte is touched.

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include "common-compiler/mesh/gltf.h"
#include "common-compiler/mesh/group.h"

namespace common_compiler {
namespace {

namespace bsd = brevant_scene_descriptor;

struct FsState {
  bool failed = false;
};

bool fs_exists(const std::string& path, void* user) {
  std::error_code ec;
  const bool ok = std::filesystem::is_regular_file(path, ec);
  if (!ok) static_cast<FsState*>(user)->failed = true;
  return ok;
}

std::string fs_expand(const std::string& path, void*) {
  return path;
}

bool fs_read(std::vector<unsigned char>* out, std::string* err, const std::string& path,
             void* user) {
  // Only regular files: a device such as /dev/zero would never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    static_cast<FsState*>(user)->failed = true;
    if (err) *err += fmt::format("{} is not a regular file\n", path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (in) out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    static_cast<FsState*>(user)->failed = true;
    if (err) *err += fmt::format("cannot read {}: {}\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

bool fs_write(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
  return true;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::size_t component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Where an accessor's elements lie: element i starts at data + i * stride.
struct AccessorView {
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;
  std::size_t stride = 0;
  int component_type = 0;
};

// Fails (none) when the data is not there: no buffer view, sparse storage,
// an unexpected element type, or a range that leaves the buffer.
std::optional<AccessorView> accessor_view(const tinygltf::Model& model, int index,
                                          int expected_type) {
  if (index < 0 || std::size_t(index) >= model.accessors.size()) return std::nullopt;
  const tinygltf::Accessor& a = model.accessors[std::size_t(index)];
  if (a.type != expected_type || a.sparse.isSparse) return std::nullopt;
  if (a.bufferView < 0 || std::size_t(a.bufferView) >= model.bufferViews.size())
    return std::nullopt;
  const tinygltf::BufferView& bv = model.bufferViews[std::size_t(a.bufferView)];
  if (bv.buffer < 0 || std::size_t(bv.buffer) >= model.buffers.size()) return std::nullopt;
  const std::vector<unsigned char>& buf = model.buffers[std::size_t(bv.buffer)].data;
  const std::size_t comp = component_size(a.componentType);
  const int ncomp = tinygltf::GetNumComponentsInType(std::uint32_t(a.type));
  if (comp == 0 || ncomp <= 0) return std::nullopt;
  const std::uint64_t elem = comp * std::uint64_t(ncomp);
  const std::uint64_t stride = bv.byteStride != 0 ? bv.byteStride : elem;
  if (stride < elem) return std::nullopt;
  const std::uint64_t view_start = bv.byteOffset;
  const std::uint64_t view_len = bv.byteLength;
  if (view_start > buf.size() || view_len > buf.size() - view_start) return std::nullopt;
  if (a.count == 0) return AccessorView{buf.data(), 0, stride, a.componentType};
  const unsigned __int128 need =
      (unsigned __int128)a.byteOffset + (unsigned __int128)stride * (a.count - 1) + elem;
  if (need > view_len) return std::nullopt;
  return AccessorView{buf.data() + view_start + a.byteOffset, a.count, std::size_t(stride),
                      a.componentType};
}

float read_f32(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

template <std::size_t N>
bsd::VecArray<bsd::Vector<float, N>> read_floats(const AccessorView& v) {
  bsd::VecArray<bsd::Vector<float, N>> out(v.count);
  for (std::size_t i = 0; i < v.count; ++i) {
    for (std::size_t k = 0; k < N; ++k) out[i].c[k] = read_f32(v.data + i * v.stride + 4 * k);
  }
  return out;
}

std::uint32_t read_index(const AccessorView& v, std::size_t i) {
  const std::uint8_t* p = v.data + i * v.stride;
  switch (v.component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t s;
      std::memcpy(&s, p, 2);
      return s;
    }
    default: {
      std::uint32_t u;
      std::memcpy(&u, p, 4);
      return u;
    }
  }
}

}  // namespace

ImportResult read_gltf_model(std::span<const std::uint8_t> file_bytes,
                             const std::string& path_text) {
  auto transcoded = transcode_meshopt_gltf(file_bytes, path_text);
  if (!transcoded) return std::unexpected(std::move(transcoded.error()));
  const std::span<const std::uint8_t> bytes =
      *transcoded ? std::span<const std::uint8_t>(**transcoded) : file_bytes;
  const auto invalid = [&](const std::string& what) {
    return std::unexpected(
        LoadError::parse("invalid content: <" + what + "> at file " + path_text));
  };

  bool is_glb = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  std::string_view json_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<std::span<const std::uint8_t>> bin;
  if (is_glb) {
    auto parts = split_glb(bytes);
    if (!parts) return invalid(parts.error());
    json_text = parts->json;
    bin = parts->bin;
  }
  if (!json_depth_within(json_text, kMaxJsonDepth)) {
    return invalid(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
  }
  // Only geometry is imported, but tinygltf reads every image it is shown
  // and fails the whole file on an empty or undecodable one: images are
  // removed from the document first (cheaply skipped when none are named).
  std::string stripped;
  std::vector<std::uint8_t> restripped;
  std::span<const std::uint8_t> load_bytes = bytes;
  if (json_text.find("\"images\"") != std::string_view::npos) {
    nlohmann::json doc;
    try {
      doc = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception& e) {
      return invalid(e.what());
    }
    if (doc.is_object() && doc.erase("images") > 0) {
      try {
        stripped = doc.dump();
      } catch (const nlohmann::json::exception& e) {
        return invalid(e.what());
      }
      json_text = stripped;
      if (is_glb && bin) {
        restripped = write_glb(stripped, *bin);
        load_bytes = restripped;
      } else {
        is_glb = false;  // without a binary chunk the JSON alone says everything
      }
    }
  }

  FsState fs_state;
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&skip_image, nullptr);
  loader.SetFsCallbacks(
      tinygltf::FsCallbacks{&fs_exists, &fs_expand, &fs_read, &fs_write, &fs_state});
  tinygltf::Model model;
  std::string err, warn;
  const std::string base = std::filesystem::path(path_text).parent_path().string();
  bool ok = false;
  if (load_bytes.size() > std::numeric_limits<unsigned int>::max()) {
    return invalid("file too large");
  }
  if (is_glb) {
    ok = loader.LoadBinaryFromMemory(&model, &err, &warn, load_bytes.data(),
                                     static_cast<unsigned int>(load_bytes.size()), base);
  } else {
    ok = loader.LoadASCIIFromString(&model, &err, &warn, json_text.data(),
                                    static_cast<unsigned int>(json_text.size()), base);
  }
  if (!ok) {
    if (fs_state.failed || err.find("Buffer") != std::string::npos) {
      return std::unexpected(
          LoadError::parse("can't import buffer: <" + trimmed(err) + "> at file " + path_text));
    }
    return invalid(trimmed(err));
  }

  ImportedModel out;
  out.name = path_text;
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const auto& prims = model.meshes[m].primitives;
    for (std::size_t p = 0; p < prims.size(); ++p) {
      const tinygltf::Primitive& prim = prims[p];
      if (prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
      const std::string where = fmt::format("at file {} mesh {} primitive {}", path_text, m, p);
      const auto attribute = [&](const char* name) {
        auto it = prim.attributes.find(name);
        return it == prim.attributes.end() ? -1 : it->second;
      };

      std::optional<AccessorView> pos =
          accessor_view(model, attribute("POSITION"), TINYGLTF_TYPE_VEC3);
      if (!pos || pos->component_type != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        return std::unexpected(LoadError::compile("missing positions " + where));
      }
      std::optional<AccessorView> idx = accessor_view(model, prim.indices, TINYGLTF_TYPE_SCALAR);
      if (!idx) return std::unexpected(LoadError::compile("missing indices " + where));
      if (idx->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
          idx->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
          idx->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        return std::unexpected(LoadError::compile(
            fmt::format("index component type {} is not allowed {}", idx->component_type, where)));
      }
      if (idx->count % 3 != 0) {
        return std::unexpected(LoadError::compile(
            fmt::format("index count {} is not a multiple of 3 {}", idx->count, where)));
      }
      std::vector<std::uint32_t> flat(idx->count);
      for (std::size_t i = 0; i < idx->count; ++i) {
        flat[i] = read_index(*idx, i);
        if (flat[i] >= pos->count) {
          return std::unexpected(LoadError::compile(
              fmt::format("index {} is past the {} vertices {}", flat[i], pos->count, where)));
        }
      }

      bsd::MeshData mesh;
      mesh.vertices = read_floats<3>(*pos);
      auto triangles = group<3>(std::move(flat));
      if (!triangles) return std::unexpected(LoadError::compile(triangles.error() + " " + where));
      mesh.triangles = std::move(*triangles);

      const int uv_index = attribute("TEXCOORD_0");
      if (uv_index >= 0 && std::size_t(uv_index) < model.accessors.size()) {
        const tinygltf::Accessor& a = model.accessors[std::size_t(uv_index)];
        const bool allowed =
            a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
            (a.normalized && (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                              a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT));
        if (!allowed) {
          return std::unexpected(LoadError::compile(fmt::format(
              "TEXCOORD_0 component type {} is not allowed {}", a.componentType, where)));
        }
      }
      // Every attribute of a primitive numbers the same vertices; a shorter
      // or longer list would be indexed past its end downstream.
      const auto same_count = [&](const std::optional<AccessorView>& a,
                                  const char* what) -> std::expected<void, LoadError> {
        if (a && a->count != pos->count) {
          return std::unexpected(LoadError::compile(fmt::format(
              "{} count {} differs from the {} vertices {}", what, a->count, pos->count, where)));
        }
        return {};
      };
      const auto uv = accessor_view(model, uv_index, TINYGLTF_TYPE_VEC2);
      if (auto ok = same_count(uv, "TEXCOORD_0"); !ok) return std::unexpected(ok.error());
      if (uv) {
        bsd::VecArray<bsd::Vec2f> coords(uv->count);
        for (std::size_t i = 0; i < uv->count; ++i) {
          const std::uint8_t* e = uv->data + i * uv->stride;
          for (std::size_t k = 0; k < 2; ++k) {
            if (uv->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT) {
              coords[i].c[k] = read_f32(e + 4 * k);
            } else if (uv->component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
              coords[i].c[k] = float(e[k]) * (1.0f / 255.0f);
            } else {
              std::uint16_t s;
              std::memcpy(&s, e + 2 * k, 2);
              coords[i].c[k] = float(s) * (1.0f / 65535.0f);
            }
          }
        }
        mesh.texcoord = std::move(coords);
      }
      auto n = accessor_view(model, attribute("NORMAL"), TINYGLTF_TYPE_VEC3);
      if (n && n->component_type != TINYGLTF_COMPONENT_TYPE_FLOAT) n.reset();
      if (auto ok = same_count(n, "NORMAL"); !ok) return std::unexpected(ok.error());
      if (n) {
        mesh.normal = read_floats<3>(*n);
      }
      out.meshes.insert(fmt::format("{}/{}", m, p), ImportedMesh{std::move(mesh), std::nullopt});
    }
  }
  return out;
}

}  // namespace common_compiler
