// `kavelune.coacd`: offline convex decomposition of mesh files. `decompose`
// converts its arguments, releases the GIL for the whole run (only the path
// text and the options cross), and builds the report objects once the GIL is
// back: the nested reports are made once, so reading `files` or `meshes`
// twice yields the same objects.

#include <utility>

#include "kavel-utils/utf8.h"
#include "kavelune-coacd/bake/runner.h"
#include "kavelune-python/layer/layer.h"
#include "kavelune-python/layer/record_list.h"
#include "kavelune-python/module/bindings.h"

namespace kavelune_python {
namespace {

struct MeshReportValue {
  std::string name;
  std::uint64_t part_count = 0;
  std::vector<std::string> part_files;
  std::string skipped_reason;
};

struct FileReportValue {
  std::string path;
  std::optional<std::string> fatal_error;
  std::vector<PyRef> meshes;
  int traverse(visitproc visit, void* arg) const { return visit_all(meshes, visit, arg); }
  void clear() { meshes.clear(); }
};

struct DecomposeReportValue {
  std::vector<PyRef> files;
  int traverse(visitproc visit, void* arg) const { return visit_all(files, visit, arg); }
  void clear() { files.clear(); }
};

const ClassDecl& mesh_report_class() {
  static const ClassDecl& decl =
      ClassBuilder<MeshReportValue>("kavelune.coacd", "MeshReport")
          .field<&MeshReportValue::name>(
              "name", "str: The mesh's name in its file, or the file stem for a single-mesh file.")
          .field<&MeshReportValue::part_count>(
              "part_count", "int: The number of convex parts produced or planned.")
          .field<&MeshReportValue::part_files>(
              "part_files",
              "list[str]: Output paths of the convex parts: relative to the source mesh's "
              "directory with the default output, relative to the output directory with a "
              "custom one, the output file name itself with an explicit output file.")
          .field<&MeshReportValue::skipped_reason>(
              "skipped_reason", "str: Why the mesh was skipped or failed; empty on success.")
          .build();
  return decl;
}

const ClassDecl& file_report_class() {
  static const ClassDecl& decl =
      ClassBuilder<FileReportValue>("kavelune.coacd", "FileReport")
          .field<&FileReportValue::path>("path", "str: The source mesh file.")
          .field<&FileReportValue::fatal_error>(
              "fatal_error", "str | None: The error that stopped the file; None when processed.")
          .field<&FileReportValue::meshes>("meshes",
                                           "list[MeshReport]: One report per mesh of the file.")
          .build();
  return decl;
}

const ClassDecl& decompose_report_class() {
  static const ClassDecl& decl =
      ClassBuilder<DecomposeReportValue>("kavelune.coacd", "DecomposeReport")
          .field<&DecomposeReportValue::files>("files",
                                               "list[FileReport]: One report per input file.")
          .build();
  return decl;
}

// The run's records, turned into report objects with the GIL held.
struct DecomposeResult {
  std::vector<kavelune_coacd::FileReport> files;
};

PyObject* to_python(DecomposeResult&& result) {
  DecomposeReportValue report;
  report.files = record_refs(std::move(result.files), [](kavelune_coacd::FileReport&& f) {
    // A path that is not valid UTF-8 is shown with U+FFFD in place of each
    // undecodable sequence rather than failing the whole report.
    FileReportValue file{kavel_utils::utf8_lossy(f.path.native()), std::move(f.fatal_error),
                         record_refs(std::move(f.meshes), [](kavelune_coacd::MeshReport&& m) {
                           return new_class_instance(
                               mesh_report_class(), MeshReportValue{std::move(m.name), m.part_count,
                                                                    std::move(m.part_files),
                                                                    std::move(m.skipped_reason)});
                         })};
    return new_class_instance(file_report_class(), std::move(file));
  });
  return new_class_instance(decompose_report_class(), std::move(report));
}

DecomposeResult decompose(const Str& path, const Opt<F64>& threshold,
                          const Opt<I32>& max_convex_hull, const Opt<Str>& output,
                          const Opt<Bool>& dry_run) {
  kavelune_coacd::BakeOptions options;
  options.threshold = threshold.get_or(0.1);
  options.max_convex_hull = max_convex_hull.get_or(64);
  if (output.value) options.output = output.value->value;
  options.dry_run = dry_run.get_or(false);
  auto files = kavelune_coacd::decompose_assets(path.value, options);
  if (!files) throw PyRaise{PyExc_ValueError, files.error().message()};
  return DecomposeResult{std::move(*files)};
}

constexpr const char* kDecomposeDoc =
    "Decompose mesh assets (.obj/.stl) into source-file-level convex-part output files.\n"
    "\n"
    "Args:\n"
    "    path (str): Mesh file (.obj/.stl), or a directory searched recursively.\n"
    "    threshold (float): CoACD threshold.\n"
    "    max_convex_hull (int): CoACD max convex hull count.\n"
    "    output (str): Output directory, or a single `.obj` / `.stl` file for single-file input.\n"
    "        The default `convex_parts` writes one `{source_stem}_convex.obj` next to each source\n"
    "        mesh file.\n"
    "    dry_run (bool): Decompose and report planned output files but do not write them.\n"
    "\n"
    "Returns:\n"
    "    DecomposeReport: Structured report. Each source mesh file produces at most one merged\n"
    "    output file; if a source OBJ contains multiple `o`/`g` meshes, they are decomposed\n"
    "    separately and written into that same output file.";

}  // namespace

bool build_coacd_module(PyObject* parent) {
  PyObject* m = new_submodule("coacd");
  if (m == nullptr) return false;
  const bool ok =
      add_function(m,
                   method_def<&decompose>("decompose",
                                          "(path, *, threshold=0.1, max_convex_hull=64, "
                                          "output=\"convex_parts\", dry_run=False)",
                                          kDecomposeDoc, Gil::Release),
                   "coacd") &&
      add_class(m, decompose_report_class()) && add_class(m, file_report_class()) &&
      add_class(m, mesh_report_class());
  return attach_submodule(parent, "coacd", m, ok);
}

}  // namespace kavelune_python
