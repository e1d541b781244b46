// Every corpus document through the simulator's, the desktop app's and the
// loader's entries, and as an included file: equal records, equal texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "corpus.h"
#include "kvx-loader/includes.h"

using namespace kvx_loader;
namespace bsd = brevant_scene_descriptor;
namespace fs = std::filesystem;

namespace {

// The three entry families' outcome of one document, as a KvxX (a World is
// wrapped) or the reader's text.
struct Outcome {
  std::optional<KvxX> doc;
  std::string error;
};

template <class R>
Outcome outcome_of(const R& r) {
  if (!r) return {std::nullopt, r.error().text()};
  if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, World>) {
    KvxX d;
    d.kvx = *r;
    return {d, {}};
  } else {
    return {*r, {}};
  }
}

std::vector<Outcome> through_families(const CorpusCase& c) {
  if (std::string_view(c.root) == "KvxX") {
    return {outcome_of(bsd::parse_kvxx_json(c.doc)), outcome_of(bsd::parse_kvxx_json_app(c.doc)),
            outcome_of(bsd::parse_kvxx_json_loader(c.doc))};
  }
  return {outcome_of(bsd::parse_world_json(c.doc)), outcome_of(bsd::parse_world_json_app(c.doc)),
          outcome_of(bsd::parse_world_json_loader(c.doc))};
}

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kv_corpus_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Files the include records of the corpus name.
    for (const char* name : {"a.json", "b.json"}) std::ofstream(dir_ / name) << "{}";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(Corpus, EveryFamilyAndEveryIncludeReadsAlike) {
  std::size_t index = 0;
  for (const CorpusCase& c : corpus()) {
    SCOPED_TRACE(fmt::format("case {} ({}): {}", index, c.record, c.doc));
    const std::vector<Outcome> outs = through_families(c);
    for (const Outcome& o : outs) {
      EXPECT_EQ(o.error, outs[0].error);
      EXPECT_EQ(o.doc, outs[0].doc);
    }
    const Outcome& plain = outs[0];
    if (c.error != nullptr) {
      EXPECT_FALSE(plain.doc);
      EXPECT_EQ(plain.error, c.error);
    } else {
      if (!plain.doc) {
        ADD_FAILURE() << plain.error;
        ++index;
        continue;
      }
      const std::string text = bsd::debug_text(*plain.doc);
      for (const char* check : c.checks) {
        EXPECT_NE(text.find(check), std::string::npos) << check << "\n---\n" << text;
      }
    }

    // The same document as an included file.
    const fs::path file = dir_ / fmt::format("case{}.{}.json", index,
                                             std::string_view(c.root) == "KvxX" ? "kvxx" : "kvx");
    const fs::path root = dir_ / fmt::format("root{}.kvxx.json", index);
    std::ofstream(file) << c.doc;
    std::ofstream(root) << fmt::format(R"({{"includes":[{{"path":"{}"}}],"kvx":{{}}}})",
                                       file.filename().string());
    std::optional<World> first;
    auto merged = walk_kvx_document(
        parse_kvx_json_document(
            R"({"includes":[{"path":")" + file.filename().string() + R"("}],"kvx":{}})", root)
            .value(),
        root, common_compiler::file_asset_reader(),
        [&](const Include&, const Include& inc, World&& loaded,
            World&) -> std::expected<Include, LoadError> {
          if (!first) first = std::move(loaded);
          return inc;
        });
    if (plain.doc) {
      ASSERT_TRUE(merged) << merged.error().text();
      KvxX resolved = *plain.doc;
      ASSERT_TRUE(resolve_kvx_paths(resolved, dir_));
      ASSERT_TRUE(first);
      EXPECT_EQ(*first, resolved.kvx);
    } else {
      ASSERT_FALSE(merged);
      EXPECT_EQ(merged.error().text(),
                fmt::format("`{}`: {}\nInclude chain:\n{}\n -> {}", file.string(), plain.error,
                            root.string(), file.string()));
    }
    ++index;
  }
}
