// COLLADA files through assimp, after our own nesting check.
//
// assimp reads the node hierarchy recursively, so a document nested deep
// enough would exhaust the stack: a pugixml pass (which parses and walks
// without recursion) refuses anything deeper than kMaxDaeDepth first.
// assimp is asked to triangulate and nothing else: no pre-transform, unit
// scaling or mesh joining, so positions come out in the file's own frame.
// Each mesh takes the material assimp pairs with it through its material
// index, which is why a mesh/material count mismatch cannot arise here.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fmt/format.h>
#include <assimp/Importer.hpp>
#include <pugixml.hpp>

#include "common-compiler/mesh/import.h"
#include "common-compiler/mesh/obj.h"
#include "kavel-utils/path/path.h"

namespace common_compiler {
namespace {

namespace bsd = brevant_scene_descriptor;

constexpr std::size_t kMaxDaeDepth = 256;

// Rust-style debug quoting of the path text, as every message of this route
// shows the file.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

LoadError route_error(const std::string& path_text, const std::string& what) {
  return LoadError::parse(quoted(path_text) + ": " + what);
}

// Characters assimp's number lists may hold. Its list readers stop only at
// the end of the text and do not advance over anything else, so a stray
// character would make them append values until memory runs out.
bool is_number_list(std::string_view text, bool floats) {
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == ' ' || c == '\t' || c == '\n' ||
        c == '\r')
      continue;
    if (floats && std::string_view(".eEnNaAiIfFtTyY").find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

// Whitespace-separated words of a text.
std::uint64_t count_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// Elements whose "url" assimp follows. It takes only references into the
// file ("#id") and throws at any other (or none) halfway through building
// its node tree, leaking what it built.
bool is_instance_with_url(std::string_view name) {
  return name == "instance_geometry" || name == "instance_controller" || name == "instance_node" ||
         name == "instance_light" || name == "instance_camera" || name == "instance_visual_scene";
}

// The element an instance element's url must name: "instance_" and the kind.
// assimp looks the url up among elements of that kind only and throws, as
// at a reference to no element, when the id belongs to another kind.
std::string_view instanced_kind(std::string_view instance) {
  return instance.substr(std::string_view("instance_").size());
}

// The structural checks assimp does not make: element nesting (walked with
// an explicit stack), the references of instance elements, the text of
// number lists, and the "count" and
// "stride" attributes, which assimp sizes its arrays by before reading the
// values. No count can exceed the number of bytes of the file, since every
// value takes at least one.
std::expected<void, std::string> check_structure(std::span<const std::uint8_t> bytes) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!r) return std::unexpected(std::string("XML parse error: ") + r.description());
  std::vector<std::pair<pugi::xml_node, std::size_t>> stack{{doc, 0}};
  // Every "id" with its element's name and, for data arrays, the array's
  // count; and the elements that refer to one, checked once all are known.
  struct Named {
    std::string_view element;
    std::uint64_t count;
  };
  std::unordered_map<std::string_view, Named> ids;
  std::vector<pugi::xml_node> referring;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDaeDepth) {
      return std::unexpected(fmt::format("document nested deeper than {} elements", kMaxDaeDepth));
    }
    const std::uint64_t count = node.attribute("count").as_ullong(0);
    const std::uint64_t stride = node.attribute("stride").as_ullong(1);
    if (count > bytes.size() || stride > bytes.size() ||
        (stride != 0 && count > bytes.size() / stride)) {
      return std::unexpected(
          fmt::format("<{}> count {} and stride {} exceed the {} bytes of the file", node.name(),
                      count, stride, bytes.size()));
    }
    const std::string_view name = node.name();
    if (is_instance_with_url(name) && node.attribute("url").as_string()[0] != '#') {
      return std::unexpected(fmt::format("<{}> url `{}` is not a reference (\"#id\") into the file",
                                         name, node.attribute("url").as_string()));
    }
    // Ids are unique in a valid document; assimp keeps one element per id
    // and leaks the others.
    if (const pugi::xml_attribute id = node.attribute("id");
        id && !ids.emplace(id.as_string(), Named{name, count}).second) {
      return std::unexpected(fmt::format("id `{}` names two elements", id.as_string()));
    }
    if (is_instance_with_url(name) || name == "accessor") referring.push_back(node);
    const bool int_list =
        name == "p" || name == "h" || name == "vcount" || name == "v" || name == "int_array";
    if ((int_list || name == "float_array") &&
        !is_number_list(node.child_value(), name == "float_array")) {
      return std::unexpected(fmt::format("<{}> holds text that is not a list of numbers", name));
    }
    // assimp sizes a data array by its count and reads that many values:
    // without a count it reads into nothing, with too few values it throws
    // halfway.
    if (name.ends_with("_array") && node.parent().name() == std::string_view("source")) {
      const pugi::xml_attribute count_attribute = node.attribute("count");
      const std::string_view count_text = count_attribute.as_string();
      if (count_text.empty() ||
          count_text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::unexpected(fmt::format("<{}> has no count", name));
      const std::uint64_t values = count_words(node.child_value());
      if (count > values) {
        return std::unexpected(
            fmt::format("<{}> count {} exceeds its {} values", name, count, values));
      }
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) stack.emplace_back(child, depth + 1);
    }
  }
  // assimp throws at a reference to no element, and at an accessor reading
  // past its array, after building part of the model, and leaks that part.
  for (const pugi::xml_node node : referring) {
    const std::string_view name = node.name();
    const bool accessor = name == "accessor";
    const std::string_view target = node.attribute(accessor ? "source" : "url").as_string();
    const auto found = target.starts_with('#') ? ids.find(target.substr(1)) : ids.end();
    if (found == ids.end()) {
      return std::unexpected(fmt::format("<{}> {} `{}` names no element of the file", name,
                                         accessor ? "source" : "url", target));
    }
    if (!accessor) {
      if (found->second.element != instanced_kind(name)) {
        return std::unexpected(fmt::format("<{}> url `{}` names a <{}>, not a <{}>", name, target,
                                           found->second.element, instanced_kind(name)));
      }
      continue;
    }
    const std::uint64_t count = node.attribute("count").as_ullong(0);
    const std::uint64_t stride = node.attribute("stride").as_ullong(1);
    const std::uint64_t offset = node.attribute("offset").as_ullong(0);
    std::uint64_t params = 0;
    for ([[maybe_unused]] pugi::xml_node param : node.children("param")) ++params;
    // With count, stride and offset each at most the file's size (count and
    // stride checked above), the sum cannot overflow.
    const std::uint64_t needed =
        count == 0 || offset > bytes.size()
            ? offset
            : offset + (count - 1) * stride + std::max<std::uint64_t>(params, 1);
    if (needed > found->second.count) {
      return std::unexpected(fmt::format("<accessor> of `{}` reads {} values of its {}", target,
                                         needed, found->second.count));
    }
  }
  return {};
}

std::string color_text(const bsd::Color& c) {
  return fmt::format("Color([{}, {}, {}, {}])", c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
}

}  // namespace

ImportResult read_collada_model(std::span<const std::uint8_t> bytes, const std::string& path_text) {
  if (auto checked = check_structure(bytes); !checked) {
    return std::unexpected(route_error(path_text, checked.error()));
  }
  Assimp::Importer importer;
  const aiScene* scene = nullptr;
  try {
    scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_Triangulate, "dae");
  } catch (const std::exception& e) {
    // Not every failure inside assimp is turned into an error string.
    return std::unexpected(route_error(path_text, e.what()));
  }
  if (scene == nullptr) return std::unexpected(route_error(path_text, importer.GetErrorString()));

  const std::filesystem::path base = std::filesystem::path(path_text).parent_path();
  std::set<std::string> reserved, used;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh* m = scene->mMeshes[i];
    if (m->mNumVertices > 0 && m->mName.length > 0) reserved.insert(m->mName.C_Str());
  }

  ImportedModel model;
  model.name = path_text;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh* m = scene->mMeshes[i];
    if (m->mNumVertices == 0) continue;
    const std::string name = unique_mesh_name(m->mName.C_Str(), "mesh", i, used, reserved);
    if (m->mMaterialIndex >= scene->mNumMaterials) {
      return std::unexpected(
          route_error(path_text, fmt::format("mesh `{}` names material {} of {}", name,
                                             m->mMaterialIndex, scene->mNumMaterials)));
    }
    const aiMaterial* am = scene->mMaterials[m->mMaterialIndex];

    bsd::Material material;
    aiString mat_name;
    if (am->Get(AI_MATKEY_NAME, mat_name) == AI_SUCCESS) material.name = mat_name.C_Str();
    aiColor4D diffuse;
    if (am->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
      material.color = bsd::Color{{diffuse.r, diffuse.g, diffuse.b, diffuse.a}};
      for (float c : material.color.rgba) {
        if (!(c >= 0.0f && c <= 1.0f)) {
          return std::unexpected(route_error(
              path_text, "Color must be in the range 0.0..=1.0:" + color_text(material.color)));
        }
      }
    }
    float reflectivity = 0.0f;
    if (am->Get(AI_MATKEY_REFLECTIVITY, reflectivity) == AI_SUCCESS) {
      material.reflectance = reflectivity;
    }
    aiString tex_path;
    if (am->GetTextureCount(aiTextureType_DIFFUSE) > 0 &&
        am->GetTexture(aiTextureType_DIFFUSE, 0, &tex_path) == AI_SUCCESS) {
      const std::string tex_name =
          common_compiler::path_text(std::filesystem::path(tex_path.C_Str()));
      material.texture_name = tex_name;
      bsd::Texture texture;
      texture.name = tex_name;
      texture.source.value =
          bsd::TextureSource::File{kavel_utils::normalize_path(base / tex_path.C_Str())};
      texture.type_ = bsd::TextureType::D2;
      texture.color_space = bsd::ColorSpace::Srgb;
      texture.gen_mipmaps = true;
      texture.compress = false;
      model.textures.insert_or_assign(tex_name, std::move(texture));
    }

    bsd::MeshData mesh;
    mesh.name = name;
    mesh.vertices.resize(m->mNumVertices);
    for (unsigned v = 0; v < m->mNumVertices; ++v) {
      mesh.vertices[v] = bsd::Vec3f{{m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z}};
    }
    // Every coordinate set assimp gives holds one pair per vertex; the sets
    // are concatenated, so only a single set can number the vertices.
    std::size_t uv_total = 0;
    for (unsigned s = 0; s < 2; ++s) {
      if (m->HasTextureCoords(s)) uv_total += m->mNumVertices;
    }
    if (uv_total > 0) {
      if (uv_total != m->mNumVertices) {
        return std::unexpected(route_error(
            path_text, fmt::format("mesh `{}` has {} texture coordinates for {} vertices", name,
                                   uv_total, m->mNumVertices)));
      }
      bsd::VecArray<bsd::Vec2f> uv;
      uv.reserve(uv_total);
      for (unsigned s = 0; s < 2; ++s) {
        if (!m->HasTextureCoords(s)) continue;
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
          uv.push_back(bsd::Vec2f{{m->mTextureCoords[s][v].x, m->mTextureCoords[s][v].y}});
        }
      }
      mesh.texcoord = std::move(uv);
    }
    if (m->HasNormals()) {
      bsd::VecArray<bsd::Vec3f> normals(m->mNumVertices);
      for (unsigned v = 0; v < m->mNumVertices; ++v) {
        normals[v] = bsd::Vec3f{{m->mNormals[v].x, m->mNormals[v].y, m->mNormals[v].z}};
      }
      mesh.normal = std::move(normals);
    }
    bsd::VecArray<bsd::Vec3u> triangles;
    triangles.reserve(m->mNumFaces);
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines carry no surface
      bsd::Vec3u t{{face.mIndices[0], face.mIndices[1], face.mIndices[2]}};
      for (std::uint32_t ix : t.c) {
        if (ix >= m->mNumVertices) {
          return std::unexpected(
              route_error(path_text, fmt::format("mesh `{}` face {} index {} out of {} vertices",
                                                 name, f, ix, m->mNumVertices)));
        }
      }
      triangles.push_back(t);
    }
    mesh.triangles = std::move(triangles);

    std::string mat_key = material.name;
    model.materials.insert_or_assign(mat_key, std::move(material));
    model.meshes.insert(name, ImportedMesh{std::move(mesh), mat_key});
  }
  return model;
}

}  // namespace common_compiler
