#pragma once
// Meshes made by the tests and the benchmark, and writers for every mesh
// file format the importers read. Header-only; test and bench code only.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <meshoptimizer.h>

#include "common-compiler/mesh/gltf.h"

namespace mesh_fixtures {

struct Mesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A unit cube scaled by `s`: four vertices per face, two triangles per face.
inline Mesh cube(std::array<float, 3> s) {
  Mesh m;
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto base = std::uint32_t(m.positions.size());
      const std::array<std::array<float, 2>, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
      for (int ci = 0; ci < 4; ++ci) {
        // Counter-clockwise seen from outside on either side.
        const auto& c = corners[std::size_t(sign > 0 ? ci : 3 - ci)];
        std::array<float, 3> p{}, n{};
        p[axis] = 0.5f * sign * s[axis];
        p[u] = 0.5f * c[0] * s[u];
        p[v] = 0.5f * c[1] * s[v];
        n[axis] = float(sign);
        m.positions.push_back(p);
        m.normals.push_back(n);
        m.uvs.push_back({0.5f * (c[0] + 1), 0.5f * (c[1] + 1)});
      }
      m.triangles.push_back({base, base + 1, base + 2});
      m.triangles.push_back({base, base + 2, base + 3});
    }
  }
  return m;
}

// A unit-radius latitude/longitude sphere of 2 * slices * (stacks - 1)
// triangles (1,000 with the defaults); pole rows have one triangle per slice.
inline Mesh sphere(int slices = 25, int stacks = 21) {
  Mesh m;
  const float pi = 3.14159265358979f;
  for (int i = 0; i <= stacks; ++i) {
    const float th = pi * float(i) / float(stacks);
    for (int j = 0; j <= slices; ++j) {
      const float ph = 2 * pi * float(j) / float(slices);
      std::array<float, 3> p{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                             std::cos(th)};
      if (i == 0 || i == stacks) p = {0.0f, 0.0f, i == 0 ? 1.0f : -1.0f};
      m.positions.push_back(p);
      m.normals.push_back(p);
      m.uvs.push_back({float(j) / float(slices), float(i) / float(stacks)});
    }
  }
  const auto at = [&](int i, int j) { return std::uint32_t(i * (slices + 1) + j); };
  for (int i = 0; i < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      if (i != 0) m.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
      if (i != stacks - 1) m.triangles.push_back({at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
    }
  }
  return m;
}

// Vertices that some triangle uses (the count an indexed reader keeps).
inline std::size_t used_vertices(const Mesh& m) {
  std::vector<bool> used(m.positions.size());
  for (const auto& t : m.triangles)
    for (auto i : t) used[i] = true;
  std::size_t n = 0;
  for (bool u : used) n += u;
  return n;
}

inline std::array<float, 3> facet_normal(const Mesh& m, const std::array<std::uint32_t, 3>& t) {
  const auto& a = m.positions[t[0]];
  const auto& b = m.positions[t[1]];
  const auto& c = m.positions[t[2]];
  const std::array<float, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const std::array<float, 3> v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  std::array<float, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
  const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (l > 0)
    for (float& x : n) x /= l;
  return n;
}

inline std::vector<std::uint8_t> binary_stl(const Mesh& m) {
  std::vector<std::uint8_t> out(84, 0);
  const auto n = std::uint32_t(m.triangles.size());
  std::memcpy(out.data() + 80, &n, 4);
  out.reserve(84 + 50 * m.triangles.size());
  for (const auto& t : m.triangles) {
    float f[12];
    const auto nn = facet_normal(m, t);
    std::memcpy(f, nn.data(), 12);
    for (int k = 0; k < 3; ++k) std::memcpy(f + 3 + 3 * k, m.positions[t[k]].data(), 12);
    const auto at = out.size();
    out.resize(at + 50, 0);
    std::memcpy(out.data() + at, f, 48);
  }
  return out;
}

inline std::string ascii_stl(const Mesh& m) {
  std::string s = "solid test\n";
  for (const auto& t : m.triangles) {
    const auto n = facet_normal(m, t);
    s += fmt::format(" facet normal {} {} {}\n  outer loop\n", n[0], n[1], n[2]);
    for (auto i : t) {
      const auto& p = m.positions[i];
      s += fmt::format("   vertex {} {} {}\n", p[0], p[1], p[2]);
    }
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid test\n";
}

// One "o" block per mesh; the first `quad_meshes` meshes (cubes, whose
// triangles pair up into quads) are written with four-corner faces.
inline std::string obj(const std::vector<std::pair<std::string, Mesh>>& meshes,
                       std::size_t quad_meshes = 0) {
  std::string s;
  std::uint32_t offset = 1;
  for (std::size_t mi = 0; mi < meshes.size(); ++mi) {
    const auto& [name, m] = meshes[mi];
    const bool quads = mi < quad_meshes;
    s += "o " + name + "\n";
    for (const auto& p : m.positions) s += fmt::format("v {} {} {}\n", p[0], p[1], p[2]);
    for (const auto& t : m.uvs) s += fmt::format("vt {} {}\n", t[0], t[1]);
    for (const auto& n : m.normals) s += fmt::format("vn {} {} {}\n", n[0], n[1], n[2]);
    const auto corner = [&](std::uint32_t i) { return fmt::format(" {0}/{0}/{0}", i + offset); };
    if (quads) {
      for (std::size_t k = 0; k < m.triangles.size(); k += 2) {
        const auto& a = m.triangles[k];
        const auto& b = m.triangles[k + 1];
        s += "f" + corner(a[0]) + corner(a[1]) + corner(a[2]) + corner(b[2]) + "\n";
      }
    } else {
      for (const auto& t : m.triangles)
        s += "f" + corner(t[0]) + corner(t[1]) + corner(t[2]) + "\n";
    }
    offset += std::uint32_t(m.positions.size());
  }
  return s;
}

inline std::string floats(const auto& list) {
  std::string s;
  for (const auto& e : list)
    for (float x : e) s += fmt::format("{} ", x);
  return s;
}

// A COLLADA document of one mesh with a material of diffuse colour `rgba`,
// or (when `texture` is not empty) a diffuse texture read from that file.
inline std::string collada(const Mesh& m, const std::string& material, std::array<float, 4> rgba,
                           const std::string& texture = "", const std::string& extra_colour = "") {
  std::string idx;
  for (const auto& t : m.triangles)
    for (auto i : t) idx += fmt::format("{0} {0} {0} ", i);
  const std::string diffuse =
      texture.empty()
          ? fmt::format("<color>{} {} {} {}</color>", rgba[0], rgba[1], rgba[2], rgba[3])
          : "<texture texture=\"img-sampler\" texcoord=\"UV\"/>";
  const std::string params =
      texture.empty()
          ? ""
          : "<newparam sid=\"img-surface\"><surface type=\"2D\"><init_from>img</init_from>"
            "</surface></newparam><newparam sid=\"img-sampler\"><sampler2D><source>"
            "img-surface</source></sampler2D></newparam>";
  const std::string images = texture.empty()
                                 ? ""
                                 : "<library_images><image id=\"img\"><init_from>" + texture +
                                       "</init_from></image></library_images>";
  return fmt::format(
      R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
{images}
<library_effects><effect id="fx"><profile_COMMON>{params}<technique sid="common"><phong>
<diffuse>{diffuse}</diffuse>{extra}</phong></technique></profile_COMMON></effect></library_effects>
<library_materials><material id="mat" name="{material}"><instance_effect url="#fx"/></material></library_materials>
<library_geometries><geometry id="geo" name="part"><mesh>
<source id="pos"><float_array id="pos-a" count="{np}">{pos}</float_array><technique_common><accessor source="#pos-a" count="{nv}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<source id="nrm"><float_array id="nrm-a" count="{np}">{nrm}</float_array><technique_common><accessor source="#nrm-a" count="{nv}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<source id="uv"><float_array id="uv-a" count="{nt}">{uv}</float_array><technique_common><accessor source="#uv-a" count="{nv}" stride="2"><param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
<vertices id="vtx"><input semantic="POSITION" source="#pos"/></vertices>
<triangles material="mat" count="{ntri}"><input semantic="VERTEX" source="#vtx" offset="0"/><input semantic="NORMAL" source="#nrm" offset="1"/><input semantic="TEXCOORD" source="#uv" offset="2" set="0"/><p>{idx}</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="scene"><node id="n" name="n"><instance_geometry url="#geo"><bind_material><technique_common><instance_material symbol="mat" target="#mat"><bind_vertex_input semantic="UV" input_semantic="TEXCOORD" input_set="0"/></instance_material></technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)",
      fmt::arg("images", images), fmt::arg("params", params), fmt::arg("diffuse", diffuse),
      fmt::arg("extra", extra_colour), fmt::arg("material", material),
      fmt::arg("np", 3 * m.positions.size()), fmt::arg("nv", m.positions.size()),
      fmt::arg("nt", 2 * m.uvs.size()), fmt::arg("pos", floats(m.positions)),
      fmt::arg("nrm", floats(m.normals)), fmt::arg("uv", floats(m.uvs)),
      fmt::arg("ntri", m.triangles.size()), fmt::arg("idx", idx));
}

inline std::string base64(const std::vector<std::uint8_t>& b) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    std::uint32_t n = std::uint32_t(b[i]) << 16;
    if (i + 1 < b.size()) n |= std::uint32_t(b[i + 1]) << 8;
    if (i + 2 < b.size()) n |= b[i + 2];
    s += a[n >> 18 & 63];
    s += a[n >> 12 & 63];
    s += i + 1 < b.size() ? a[n >> 6 & 63] : '=';
    s += i + 2 < b.size() ? a[n & 63] : '=';
  }
  return s;
}

template <class T>
void append(std::vector<std::uint8_t>& out, const std::vector<T>& v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
  out.insert(out.end(), p, p + v.size() * sizeof(T));
  out.resize((out.size() + 3) / 4 * 4, 0);
}

enum class GltfForm { DataUri, ExternalBin, Glb, GlbMeshopt };

struct GltfFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> bin;  // the .bin file for ExternalBin
};

// One mesh with one indexed triangle primitive: POSITION, NORMAL,
// TEXCOORD_0 (floats) and 32-bit indices, in four views.
inline GltfFile gltf(const Mesh& m, GltfForm form, const std::string& bin_name = "mesh.bin") {
  std::vector<std::vector<std::uint8_t>> raw(4);
  append(raw[0], m.positions);
  append(raw[1], m.normals);
  append(raw[2], m.uvs);
  append(raw[3], m.triangles);
  const std::array<std::size_t, 4> strides{12, 12, 8, 4};
  const std::array<std::size_t, 4> counts{m.positions.size(), m.normals.size(), m.uvs.size(),
                                          3 * m.triangles.size()};
  std::vector<std::uint8_t> buf;
  std::string views;
  for (int v = 0; v < 4; ++v) {
    std::vector<std::uint8_t> data = raw[std::size_t(v)];
    std::string ext;
    if (form == GltfForm::GlbMeshopt) {
      const std::size_t n = counts[std::size_t(v)], st = strides[std::size_t(v)];
      std::vector<std::uint8_t> enc;
      if (v < 3) {
        enc.resize(meshopt_encodeVertexBufferBound(n, st));
        enc.resize(
            meshopt_encodeVertexBuffer(enc.data(), enc.size(), raw[std::size_t(v)].data(), n, st));
      } else {
        enc.resize(meshopt_encodeIndexBufferBound(n, m.positions.size()));
        enc.resize(meshopt_encodeIndexBuffer(enc.data(), enc.size(),
                                             reinterpret_cast<const unsigned*>(raw[3].data()), n));
      }
      ext = fmt::format(
          R"(,"extensions":{{"EXT_meshopt_compression":{{"buffer":0,"byteOffset":{},"byteLength":{},"byteStride":{},"count":{},"mode":"{}"}}}})",
          buf.size(), enc.size(), st, n, v < 3 ? "ATTRIBUTES" : "TRIANGLES");
      // The fallback buffer 1 holds no data: readers that know the
      // extension never read it.
      views += fmt::format(R"({}{{"buffer":1,"byteLength":{}{}{}}})", v ? "," : "", data.size(),
                           v < 3 ? fmt::format(R"(,"byteStride":{})", st) : "", ext);
      append(buf, enc);
      continue;
    }
    views += fmt::format(R"({}{{"buffer":0,"byteOffset":{},"byteLength":{}}})", v ? "," : "",
                         buf.size(), data.size());
    append(buf, data);
  }
  std::string buffers;
  if (form == GltfForm::DataUri) {
    buffers =
        fmt::format(R"([{{"byteLength":{},"uri":"data:application/octet-stream;base64,{}"}}])",
                    buf.size(), base64(buf));
  } else if (form == GltfForm::ExternalBin) {
    buffers = fmt::format(R"([{{"byteLength":{},"uri":"{}"}}])", buf.size(), bin_name);
  } else if (form == GltfForm::Glb) {
    buffers = fmt::format(R"([{{"byteLength":{}}}])", buf.size());
  } else {
    buffers = fmt::format(R"([{{"byteLength":{}}},{{"byteLength":{}}}])", buf.size(),
                          raw[0].size() + raw[1].size() + raw[2].size() + raw[3].size());
  }
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const auto& p : m.positions)
    for (int k = 0; k < 3; ++k)
      lo[k] = std::min(lo[k], p[std::size_t(k)]), hi[k] = std::max(hi[k], p[std::size_t(k)]);
  const std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0"}},{ext}"buffers":{buffers},"bufferViews":[{views}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{nv},"type":"VEC3","min":[{lx},{ly},{lz}],"max":[{hx},{hy},{hz}]}},)"
      R"({{"bufferView":1,"componentType":5126,"count":{nv},"type":"VEC3"}},)"
      R"({{"bufferView":2,"componentType":5126,"count":{nv},"type":"VEC2"}},)"
      R"({{"bufferView":3,"componentType":5125,"count":{ni},"type":"SCALAR"}}],)"
      R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}},"indices":3,"mode":4}}]}}]}})",
      fmt::arg(
          "ext",
          form == GltfForm::GlbMeshopt
              ? R"("extensionsUsed":["EXT_meshopt_compression"],"extensionsRequired":["EXT_meshopt_compression"],)"
              : ""),
      fmt::arg("buffers", buffers), fmt::arg("views", views), fmt::arg("nv", m.positions.size()),
      fmt::arg("ni", 3 * m.triangles.size()), fmt::arg("lx", lo[0]), fmt::arg("ly", lo[1]),
      fmt::arg("lz", lo[2]), fmt::arg("hx", hi[0]), fmt::arg("hy", hi[1]), fmt::arg("hz", hi[2]));
  GltfFile out;
  if (form == GltfForm::Glb || form == GltfForm::GlbMeshopt) {
    out.bytes = common_compiler::write_glb(json, buf);
  } else {
    out.bytes.assign(json.begin(), json.end());
    if (form == GltfForm::ExternalBin) out.bin = buf;
  }
  return out;
}

}  // namespace mesh_fixtures
