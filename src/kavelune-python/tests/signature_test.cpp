#include "kavelune-python/layer/signature.h"

#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"

namespace kavelune_python {
namespace {

TEST(Signature, FormatAndKeywords) {
  struct Case {
    const char* sig;
    const char* format;
    std::size_t positional;
  };
  const Case cases[] = {
      {"()", ":f", 0},
      {"(path)", "O:f", 1},
      {"(num_threads=None, core_ids=None)", "|OO:f", 2},
      {"(path, *, threshold=0.1, max_convex_hull=64, output=\"convex_parts\", dry_run=False)",
       "O|$OOOO:f", 1},
      {"(a, b=\"x, y\", c=(1, 2))", "O|OO:f", 3},
  };
  for (const Case& c : cases) {
    ParsedSignature p;
    parse_signature("f", c.sig, p);
    EXPECT_EQ(p.format, c.format) << c.sig;
    EXPECT_EQ(p.positional, c.positional) << c.sig;
    EXPECT_EQ(p.kwlist.size(), p.names.size() + 1);
    EXPECT_EQ(p.kwlist.back(), nullptr);
  }
}

TEST(Signature, MalformedIsFatal) {
  for (const char* bad : {"", "path", "(a=1, b)"}) {
    ParsedSignature p;
    EXPECT_THROW(parse_signature("f", bad, p), kavel_utils::Fatal) << bad;
  }
}

TEST(Signature, ComposedDocs) {
  EXPECT_EQ(compose_doc("real_dtype", "()", "Body.", false), "real_dtype()\n--\n\nBody.");
  EXPECT_EQ(compose_doc("bump", "()", "", true), "bump($self)\n--\n\n");
  EXPECT_EQ(compose_doc("add", "(a, b)", "x", true), "add($self, a, b)\n--\n\nx");
}

}  // namespace
}  // namespace kavelune_python
