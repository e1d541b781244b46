// Loads the generated crowd document of bench/mjcf-read split into ten
// included files (ten models each) and prints the time of each stage of the
// load (pre-parse with includes, record read, defaults, checks) and of the
// whole load from file to checked model, beside MuJoCo's mj_loadXML of the
// same files (which also compiles) when it is available.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common-compiler/file_reader.h"
#include "mjcf-parser/checks.h"
#include "mjcf-parser/defaults.h"
#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/pre_parse.h"
#include "mjcf2kvx/async_load.h"
#include "mjcf_document.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  constexpr int kFiles = 10, kPerFile = 10;
  const fs::path dir = fs::temp_directory_path() / "kavel_mjcf_load_bench";
  fs::create_directories(dir / "parts");
  std::string main_text = mjcf_bench::document_head();
  std::size_t bytes = 0;
  for (int f = 0; f < kFiles; ++f) {
    std::string part = "<mujoco>\n";
    for (int k = f * kPerFile; k < (f + 1) * kPerFile; ++k) mjcf_bench::append_model(part, k);
    part += "</mujoco>\n";
    bytes += part.size();
    const std::string name = "parts/models" + std::to_string(f) + ".xml";
    std::ofstream(dir / name) << part;
    main_text += "<include file=\"" + name + "\"/>\n";
  }
  main_text += mjcf_bench::document_tail(kFiles * kPerFile);
  bytes += main_text.size();
  const fs::path main_path = dir / "main.xml";
  std::ofstream(main_path) << main_text;
  std::printf("document: %.2f MB in %d files, %d models\n", bytes / (1024.0 * 1024.0), kFiles + 1,
              kFiles * kPerFile);

  auto& reader = common_compiler::file_asset_reader();
  const std::string root = *reader.read(main_path);
  std::string spliced;
  const double pre = best_ms(10, [&] {
    common_compiler::IncludeStack stack;
    auto r = mjcf_parser::pre_parse_mjcf(root, main_path, reader, stack);
    if (!r) die("pre-parse failed: " + r.error().to_string());
    spliced = std::move(*r);
  });
  mjcf_parser::MjcfReadResult read;
  const double rd = best_ms(10, [&] {
    auto r = mjcf_parser::read_mjcf_mujoco(spliced);
    if (!r) die("read failed: " + r.error().message());
    read = std::move(*r);
  });
  std::vector<mjcf_parser::DefaultClass> defaults = read.model.default_;
  mjcf_parser::Mujoco model;
  const double def = best_ms(10, [&] {
    model = read.model;  // the copy is outside what a load does, timed apart below
    model.default_.clear();
    auto tree = mjcf_parser::build_mjcf_default_tree(defaults);
    if (!tree) die(tree.error().to_string());
    if (auto r = mjcf_parser::apply_mjcf_defaults(model, *tree); !r) die(r.error().to_string());
  });
  const double copy = best_ms(10, [&] { model = read.model; });
  model.default_.clear();
  {
    auto tree = mjcf_parser::build_mjcf_default_tree(defaults);
    (void)mjcf_parser::apply_mjcf_defaults(model, *tree);
  }
  const double chk = best_ms(10, [&] {
    if (auto r = mjcf_parser::check_mjcf_model(model, defaults); !r) die(r.error().to_string());
  });
  const double total = best_ms(10, [&] {
    auto r = mjcf2kvx::load_mjcf_document(main_path, reader);
    if (!r) die("load failed: " + r.error().text());
  });
  std::printf("pre-parse with includes:  %8.2f ms\n", pre);
  std::printf("record read:              %8.2f ms\n", rd);
  std::printf("defaults:                 %8.2f ms\n", std::max(0.0, def - copy));
  std::printf("checks:                   %8.2f ms\n", chk);
  std::printf("load_mjcf_document total: %8.2f ms  (file to checked Mujoco)\n", total);

#ifdef KAVEL_HAVE_MUJOCO
  char error[1000] = "";
  const double theirs = best_ms(3, [&] {
    mjModel* m = mj_loadXML(main_path.c_str(), nullptr, error, sizeof error);
    if (!m) die(std::string("mj_loadXML failed: ") + error);
    mj_deleteModel(m);
  });
  std::printf("MuJoCo mj_loadXML (parse + compile): %8.2f ms\n", theirs);
#endif
  fs::remove_all(dir);
  return 0;
}
