#include "kavelune-coacd/bake/runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include "common-compiler/mesh/obj.h"
#include "common-compiler/mesh/stl.h"
#include "kavel-utils/fill_template.h"
#include "kavel-utils/utf8.h"

namespace kavelune_coacd {
namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The extension without its dot, lower-cased; nothing when absent or not UTF-8.
std::optional<std::string> extension_of(const fs::path& p) {
  std::string e = p.extension().native();
  if (e.empty()) return std::nullopt;
  e.erase(0, 1);
  if (e.empty() || !kavel_utils::is_valid_utf8(e)) return std::nullopt;
  return lower_ascii(e);
}

std::string utf8_or_empty(const std::string& s) {
  return kavel_utils::is_valid_utf8(s) ? s : std::string();
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(std::generic_category().message(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  while (true) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf) {
      const bool failed = std::ferror(f);
      const int err = errno;
      std::fclose(f);
      if (failed) return std::unexpected(std::generic_category().message(err));
      return bytes;
    }
  }
}

bool path_less(const fs::path& a, const fs::path& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

void collect(const fs::path& dir, std::vector<fs::path>& out,
             std::set<std::pair<dev_t, ino_t>>& visited) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = dir / it->path().filename();
    std::error_code sec;
    if (fs::is_directory(p, sec)) {
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0) continue;
      if (!visited.emplace(st.st_dev, st.st_ino).second) continue;  // entered before: a link loop
      collect(p, out, visited);
      continue;
    }
    const auto ext = extension_of(p);
    if (ext && (*ext == "obj" || *ext == "stl")) out.push_back(p);
  }
}

FileReport process_file(const fs::path& path, const fs::path& input, bool input_is_dir,
                        const BakeOutput& output, const CoACDConfig& config, bool dry_run) {
  FileReport report;
  report.path = path;
  const std::optional<std::string> ext = extension_of(path);
  std::string rel;
  if (input_is_dir && output.kind == BakeOutput::Kind::OutputDirectory) {
    // "assets/" and "assets" name the same directory.
    const fs::path base = input.has_filename() ? input : input.parent_path();
    rel = kavel_utils::utf8_lossy(path.lexically_relative(base).native());
  } else {
    rel = utf8_or_empty(path.filename().native());
  }
  if (!ext) {
    report.fatal_error = "mesh file has no extension";
    return report;
  }
  if (*ext != "obj" && *ext != "stl") {
    report.fatal_error =
        kavel_utils::fill_template("unsupported mesh format '.{}' (only .obj/.stl)", {*ext});
    return report;
  }
  const std::string rel_stem = utf8_or_empty(fs::path(rel).stem().native());
  std::vector<bsd::MeshData> meshes;
  if (*ext == "stl") {
    auto mesh = read_stl_file(path);
    if (!mesh) {
      report.fatal_error = "failed to read STL: " + mesh.error();
      return report;
    }
    mesh->name = rel_stem.empty() ? "mesh" : rel_stem;
    meshes.push_back(std::move(*mesh));
  } else {
    auto bytes = read_bytes(path);
    if (!bytes) {
      report.fatal_error = kavel_utils::fill_template(
          "failed to read {}: {}", {kavel_utils::utf8_lossy(path.native()), bytes.error()});
      return report;
    }
    auto models = common_compiler::read_obj_models(*bytes);
    if (!models) {
      report.fatal_error = "failed to parse OBJ: " + models.error();
      return report;
    }
    if (models->empty()) {
      report.fatal_error = "Empty OBJ file: " + kavel_utils::utf8_lossy(path.native());
      return report;
    }
    std::set<std::string> reserved, used;
    for (const auto& m : *models)
      if (!m.name.empty()) reserved.insert(m.name);
    for (std::size_t i = 0; i < models->size(); ++i) {
      std::string name =
          common_compiler::unique_mesh_name((*models)[i].name, "model", i, used, reserved);
      auto mesh = common_compiler::obj_model_to_mesh_data(std::move((*models)[i]), std::move(name));
      if (!mesh) {
        report.fatal_error = "failed to parse OBJ: " + mesh.error();
        report.meshes.clear();
        return report;
      }
      meshes.push_back(std::move(*mesh));
    }
  }
  const std::string planned = planned_output_name(output, rel);
  std::vector<MeshParts> writes;
  std::vector<std::size_t> write_reports;
  for (bsd::MeshData& mesh : meshes) {
    MeshReport m;
    m.name = (meshes.size() < 2 && !rel_stem.empty()) ? rel_stem : mesh.name;
    auto parts = decompose_for_bake(
        MeshInput{mesh.vertices, mesh.triangles ? &*mesh.triangles : nullptr}, config);
    if (!parts) {
      m.skipped_reason = "failed: " + parts.error();
    } else {
      m.part_count = parts->size();
      if (dry_run) {
        m.part_files = {planned};
      } else {
        writes.emplace_back(m.name, std::move(*parts));
        write_reports.push_back(report.meshes.size());
      }
    }
    report.meshes.push_back(std::move(m));
  }
  if (!dry_run && !writes.empty()) {
    auto written = persist_convex_parts(output, path.parent_path(), rel, writes);
    for (std::size_t r : write_reports) {
      if (written) {
        report.meshes[r].part_files = *written;
      } else {
        report.meshes[r].skipped_reason = "failed: " + written.error().message();
      }
    }
  }
  return report;
}

}  // namespace

std::string BakeOutputError::message() const {
  if (kind == Kind::UnsupportedExtension) {
    return kavel_utils::fill_template(
        "output '{}' has unsupported extension '.{}'; only .obj and .stl are supported for "
        "explicit file output",
        {output, extension});
  }
  return kavel_utils::fill_template(
      "directory input cannot target explicit file '{}'; pass a directory output instead",
      {output});
}

std::expected<BakeOutput, BakeOutputError> parse_bake_output(const std::string& output) {
  BakeOutput out;
  if (output == "convex_parts") return out;
  out.kind = BakeOutput::Kind::OutputDirectory;
  out.path = output;
  if (!output.empty() && (output.back() == '/' || output.back() == '\\')) return out;
  std::error_code ec;
  if (fs::is_directory(out.path, ec)) return out;
  const std::string raw_ext = out.path.extension().native();
  if (raw_ext.empty() || !kavel_utils::is_valid_utf8(raw_ext)) return out;
  const std::string ext = lower_ascii(raw_ext.substr(1));
  if (ext == "obj" || ext == "stl") {
    out.kind = BakeOutput::Kind::OutputFile;
    out.format = ext == "stl" ? BakeFormat::Stl : BakeFormat::Obj;
    return out;
  }
  return std::unexpected(BakeOutputError{BakeOutputError::Kind::UnsupportedExtension, output, ext});
}

std::string planned_output_name(const BakeOutput& output, const std::string& rel) {
  const fs::path r(rel);
  std::string stem = utf8_or_empty(r.stem().native());
  if (stem.empty()) stem = "mesh";
  const std::string parent = utf8_or_empty(r.parent_path().native());
  const std::string base =
      parent.empty() ? stem + "_convex.obj" : parent + "/" + stem + "_convex.obj";
  switch (output.kind) {
    case BakeOutput::Kind::DefaultFolder:
      return "convex_parts/" + base;
    case BakeOutput::Kind::OutputDirectory:
      return base;
    case BakeOutput::Kind::OutputFile: {
      const std::string file = utf8_or_empty(output.path.filename().native());
      return file.empty() ? kavel_utils::utf8_lossy(output.path.native()) : file;
    }
  }
  return base;
}

void collect_mesh_files(const fs::path& dir, std::vector<fs::path>& out) {
  std::set<std::pair<dev_t, ino_t>> visited;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) visited.emplace(st.st_dev, st.st_ino);
  collect(dir, out, visited);
}

std::expected<bsd::MeshData, std::string> read_stl_file(const fs::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes)
    return std::unexpected("read_to_buf failed: " + kavel_utils::utf8_lossy(path.native()) + ": " +
                           bytes.error());
  return common_compiler::read_stl_mesh(*bytes);
}

std::expected<std::vector<FileReport>, BakeOutputError> run_bake(const std::string& input,
                                                                 const BakeOptions& options) {
  auto output = parse_bake_output(options.output);
  if (!output) return std::unexpected(output.error());
  const fs::path in(input);
  std::error_code ec;
  const bool is_dir = fs::is_directory(in, ec);
  if (is_dir && output->kind == BakeOutput::Kind::OutputFile) {
    return std::unexpected(BakeOutputError{BakeOutputError::Kind::DirectoryInputWithFileOutput,
                                           kavel_utils::utf8_lossy(output->path.native()),
                                           {}});
  }
  std::vector<fs::path> files;
  if (is_dir) {
    collect_mesh_files(in, files);
    std::sort(files.begin(), files.end(), path_less);
  } else {
    files.push_back(in);
  }
  CoACDConfig config;
  config.threshold = options.threshold;
  config.max_convex_hull = options.max_convex_hull;
  std::vector<FileReport> reports;
  reports.reserve(files.size());
  for (const fs::path& f : files)
    reports.push_back(process_file(f, in, is_dir, *output, config, options.dry_run));
  return reports;
}

}  // namespace kavelune_coacd
