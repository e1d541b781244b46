#include "common-compiler/mesh/obj.h"

#include <map>
#include <string_view>
#include <tuple>

#include <fmt/format.h>
#include <tiny_obj_loader.h>

#include "common-compiler/mesh/group.h"

namespace common_compiler {
namespace {

namespace bsd = brevant_scene_descriptor;

// The reader reports failures as free text; we keep only what kind they were.
std::string map_reader_error(const std::string& err) {
  if (err.find("Cannot open") != std::string::npos) return "open file failed";
  if (err.find("`f'") != std::string::npos) return "face parse error";
  return "generic failure";
}

// Whether faces appear before the first "o" or "g" line: those faces form a
// shape the file did not name.
bool faces_before_first_group(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t a = line.find_first_not_of(" \t");
    if (a == std::string_view::npos) continue;
    line = line.substr(a);
    auto is = [&](char c) {
      return line.size() >= 1 && line[0] == c &&
             (line.size() == 1 || line[1] == ' ' || line[1] == '\t' || line[1] == '\r');
    };
    if (is('o') || is('g')) return false;
    if (is('f')) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<ObjModel>, std::string> read_obj_models(
    std::span<const std::uint8_t> bytes) {
  const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  tinyobj::ObjReaderConfig config;
  config.triangulate = true;
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  if (!reader.ParseFromString(text, std::string(), config)) {
    return std::unexpected(map_reader_error(reader.Error()));
  }
  const tinyobj::attrib_t& attrib = reader.GetAttrib();
  const std::size_t nv = attrib.vertices.size() / 3;
  const std::size_t nt = attrib.texcoords.size() / 2;
  const std::size_t nn = attrib.normals.size() / 3;
  const bool unnamed_first = faces_before_first_group(text);

  std::vector<ObjModel> models;
  for (std::size_t s = 0; s < reader.GetShapes().size(); ++s) {
    const tinyobj::shape_t& shape = reader.GetShapes()[s];
    const tinyobj::mesh_t& mesh = shape.mesh;
    if (mesh.indices.empty()) continue;  // points or lines only
    ObjModel m;
    m.name = shape.name;
    if (s == 0 && unnamed_first && m.name.empty()) m.name = "unnamed_object";
    bool has_vt = false, has_vn = false;
    for (const tinyobj::index_t& ix : mesh.indices) {
      if (ix.vertex_index < 0 || std::size_t(ix.vertex_index) >= nv)
        return std::unexpected(std::string("face vertex index out of bounds"));
      if (ix.texcoord_index >= 0) {
        if (std::size_t(ix.texcoord_index) >= nt)
          return std::unexpected(std::string("face texcoord index out of bounds"));
        has_vt = true;
      }
      if (ix.normal_index >= 0) {
        if (std::size_t(ix.normal_index) >= nn)
          return std::unexpected(std::string("face normal index out of bounds"));
        has_vn = true;
      }
    }
    if (mesh.indices.size() % 3 != 0) return std::unexpected(std::string("invalid polygon"));
    std::map<std::tuple<int, int, int>, std::uint32_t> single;
    m.indices.reserve(mesh.indices.size());
    for (const tinyobj::index_t& ix : mesh.indices) {
      const auto key = std::make_tuple(ix.vertex_index, ix.texcoord_index, ix.normal_index);
      auto [it, inserted] = single.try_emplace(key, std::uint32_t(single.size()));
      if (inserted) {
        const std::size_t v = std::size_t(ix.vertex_index);
        m.positions.insert(m.positions.end(), &attrib.vertices[3 * v], &attrib.vertices[3 * v + 3]);
        if (has_vt) {
          if (ix.texcoord_index >= 0) {
            const std::size_t t = std::size_t(ix.texcoord_index);
            m.texcoords.insert(m.texcoords.end(), &attrib.texcoords[2 * t],
                               &attrib.texcoords[2 * t + 2]);
          } else {
            m.texcoords.insert(m.texcoords.end(), {0.0f, 0.0f});
          }
        }
        if (has_vn) {
          if (ix.normal_index >= 0) {
            const std::size_t n = std::size_t(ix.normal_index);
            m.normals.insert(m.normals.end(), &attrib.normals[3 * n], &attrib.normals[3 * n + 3]);
          } else {
            m.normals.insert(m.normals.end(), {0.0f, 0.0f, 0.0f});
          }
        }
      }
      m.indices.push_back(it->second);
    }
    models.push_back(std::move(m));
  }
  return models;
}

std::string unique_mesh_name(const std::string& name, std::string_view prefix, std::size_t index,
                             std::set<std::string>& used, const std::set<std::string>& reserved) {
  std::string base = name;
  bool try_base = true;
  if (name.empty()) {
    base = fmt::format("{}_{}", prefix, index);
    try_base = !reserved.contains(base);
  }
  if (try_base && !used.contains(base)) {
    used.insert(base);
    return base;
  }
  for (std::size_t n = index;; ++n) {
    std::string candidate = fmt::format("{}_{}", base, n);
    if ((!reserved.empty() && reserved.contains(candidate)) || used.contains(candidate)) continue;
    used.insert(candidate);
    return candidate;
  }
}

std::expected<bsd::MeshData, std::string> obj_model_to_mesh_data(ObjModel model, std::string name) {
  // A model that indexes past its own vertices never becomes a mesh.
  const std::size_t nv = model.positions.size() / 3;
  for (std::uint32_t i : model.indices) {
    if (i >= nv) return std::unexpected(std::string("face vertex index out of bounds"));
  }
  bsd::MeshData mesh;
  auto vertices = group<3>(std::move(model.positions));
  if (!vertices) return std::unexpected(vertices.error());
  mesh.vertices = std::move(*vertices);
  auto triangles = group<3>(std::move(model.indices));
  if (!triangles) return std::unexpected(triangles.error());
  mesh.triangles = std::move(*triangles);
  if (!model.texcoords.empty()) {
    for (std::size_t i = 1; i < model.texcoords.size(); i += 2)
      model.texcoords[i] = 1.0f - model.texcoords[i];
    auto uv = group<2>(std::move(model.texcoords));
    if (!uv) return std::unexpected(uv.error());
    mesh.texcoord = std::move(*uv);
  }
  if (!model.normals.empty()) {
    auto normals = group<3>(std::move(model.normals));
    if (!normals) return std::unexpected(normals.error());
    mesh.normal = std::move(*normals);
  }
  mesh.name = std::move(name);
  return mesh;
}

}  // namespace common_compiler
