#include "kavelune-coacd/bake/persist.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "kavel-utils/fill_template.h"
#include "kavel-utils/text.h"
#include "kavel-utils/utf8.h"

namespace kavelune_coacd {
namespace {

namespace fs = std::filesystem;

std::string num(double v) {
  return kavel_utils::display_number(v);
}

void line3(std::string& out, const char* head, double a, double b, double c) {
  out += head;
  out += num(a);
  out += ' ';
  out += num(b);
  out += ' ';
  out += num(c);
  out += '\n';
}

std::expected<void, PersistError> write_all(const fs::path& path, const std::string& text) {
  auto io = [&](int err) {
    PersistError e;
    e.kind = PersistError::Kind::Io;
    e.path = path;
    e.system_error = std::generic_category().message(err);
    return std::unexpected(std::move(e));
  };
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return io(errno);
  const std::size_t n = std::fwrite(text.data(), 1, text.size(), f);
  const int werr = errno;
  if (std::fclose(f) != 0 || n != text.size()) return io(n != text.size() ? werr : errno);
  return {};
}

}  // namespace

std::string PersistError::message() const {
  if (kind == Kind::NoUsableStem)
    return kavel_utils::fill_template("mesh file '{}' has no usable stem for naming convex parts",
                                      {rel});
  return kavel_utils::fill_template("IO error at {}: {}",
                                    {kavel_utils::utf8_lossy(path.native()), system_error});
}

std::string part_name(const std::string& mesh, std::size_t k) {
  return k == 0 ? mesh + "_convex" : mesh + "_convex_" + std::to_string(k);
}

std::string render_obj(const std::vector<MeshParts>& meshes) {
  std::size_t size = 0;
  for (const auto& [name, parts] : meshes) {
    size += 24 + name.size();
    for (const ConvexPart& p : parts) size += 32 * p.vertices.size() + 16 * p.triangles.size();
  }
  std::string out;
  out.reserve(size);
  std::uint64_t offset = 0;
  for (const auto& [name, parts] : meshes) {
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string n = part_name(name, k);
      out += "o " + n + "\n";
      out += "g " + n + "\n";
      for (const auto& v : parts[k].vertices) line3(out, "v ", v[0], v[1], v[2]);
      for (const auto& t : parts[k].triangles) {
        out += "f " + std::to_string(t[0] + offset + 1) + ' ' + std::to_string(t[1] + offset + 1) +
               ' ' + std::to_string(t[2] + offset + 1) + '\n';
      }
      offset += parts[k].vertices.size();
    }
  }
  return out;
}

std::string render_stl(const std::vector<MeshParts>& meshes) {
  std::size_t size = 0;
  for (const auto& [name, parts] : meshes) {
    size += name.size();
    for (const ConvexPart& p : parts) size += 160 * p.triangles.size();
  }
  std::string out;
  out.reserve(size);
  for (const auto& [name, parts] : meshes) {
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string n = part_name(name, k);
      out += "solid " + n + "\n";
      for (const auto& t : parts[k].triangles) {
        const auto& p0 = parts[k].vertices[t[0]];
        const auto& p1 = parts[k].vertices[t[1]];
        const auto& p2 = parts[k].vertices[t[2]];
        const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2],
                     nz = e1[0] * e2[1] - e1[1] * e2[0];
        const double s = (nx * nx + ny * ny) + nz * nz;
        const double l = std::sqrt(s);
        if (!(s > 0) || std::isinf(l)) {
          line3(out, "  facet normal ", 0, 0, 0);
        } else {
          line3(out, "  facet normal ", nx / l, ny / l, nz / l);
        }
        out += "    outer loop\n";
        for (const auto* p : {&p0, &p1, &p2})
          line3(out, "      vertex ", (*p)[0], (*p)[1], (*p)[2]);
        out += "    endloop\n";
        out += "  endfacet\n";
      }
      out += "endsolid " + n + "\n";
    }
  }
  return out;
}

std::expected<std::vector<std::string>, PersistError> persist_convex_parts(
    const BakeOutput& output, const fs::path& source_dir, const std::string& rel,
    const std::vector<MeshParts>& meshes) {
  const fs::path rel_path(rel);
  const std::string stem = rel_path.stem().native();
  if (stem.empty() || !kavel_utils::is_valid_utf8(stem)) {
    PersistError e;
    e.rel = rel;
    return std::unexpected(std::move(e));
  }
  const std::string parent = rel_path.parent_path().native();
  const std::string base = (!parent.empty() && kavel_utils::is_valid_utf8(parent))
                               ? parent + "/" + stem + "_convex.obj"
                               : stem + "_convex.obj";
  std::string reported;
  fs::path path;
  BakeFormat format = BakeFormat::Obj;
  switch (output.kind) {
    case BakeOutput::Kind::DefaultFolder:
      reported = "convex_parts/" + base;
      path = source_dir / reported;
      break;
    case BakeOutput::Kind::OutputDirectory:
      reported = base;
      path = output.path / base;
      break;
    case BakeOutput::Kind::OutputFile: {
      const std::string file = output.path.filename().native();
      reported = (!file.empty() && kavel_utils::is_valid_utf8(file))
                     ? file
                     : kavel_utils::utf8_lossy(output.path.native());
      path = output.path;
      format = output.format;
      break;
    }
  }
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      PersistError e;
      e.kind = PersistError::Kind::Io;
      e.path = path.parent_path();
      e.system_error = ec.message();
      return std::unexpected(std::move(e));
    }
  }
  const std::string text = format == BakeFormat::Stl ? render_stl(meshes) : render_obj(meshes);
  if (auto w = write_all(path, text); !w) return std::unexpected(w.error());
  return std::vector<std::string>{reported};
}

}  // namespace kavelune_coacd
