// Height fields from inline samples, binary files and PNG images: the grid,
// the normalisation, the cell sizes and box, and every refusal.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kavelune/assets/hfield.h"

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;
using namespace kavelune;

namespace {

std::string binary_file(std::uint32_t nrow, std::uint32_t ncol, const std::vector<float>& v) {
  std::string out(8 + 4 * v.size(), '\0');
  std::memcpy(out.data(), &nrow, 4);  // the test host is little-endian, like the format
  std::memcpy(out.data() + 4, &ncol, 4);
  if (!v.empty()) std::memcpy(out.data() + 8, v.data(), 4 * v.size());  // no samples: no source
  return out;
}

// An 8-bit grey PNG, rows top first.
std::string png_file(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& px) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

bsd::HFieldSource file_asset(const char* path, std::optional<std::string> content_type = {},
                             float scale = 1.0f) {
  bsd::HFieldSource a;
  a.ncol = 99;  // the file's own counts win
  a.nrow = 99;
  a.size = {1.0f, 1.0f};
  a.height_scale = scale;
  a.source_type.value = bsd::HFieldSourceType::Path{path, std::move(content_type)};
  return a;
}

bsd::HFieldSource buffer_asset(std::uint64_t nrow, std::uint64_t ncol, std::vector<float> v,
                               float scale = 1.0f) {
  bsd::HFieldSource a;
  a.nrow = nrow;
  a.ncol = ncol;
  a.size = {1.0f, 1.0f};
  a.height_scale = scale;
  a.source_type.value = bsd::HFieldSourceType::Buffer{std::move(v), "b"};
  return a;
}

std::string text(const std::expected<std::map<std::string, HField>, LoadError>& r) {
  return r ? "ok" : r.error().text();
}

std::vector<float> heights(const HField& h) {
  return {h.heights.begin(), h.heights.end()};
}

const fs::path kBase = "/scenes/terrain";

}  // namespace

TEST(HFieldAssets, BinaryFileSizesAndCounts) {
  const std::string six = binary_file(2, 3, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(six.size(), 32u);
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {six, "ok"},
      {six.substr(0, 31), "unexpected file size in file: /scenes/terrain/t.hfield"},
      {six + "x", "unexpected file size in file: /scenes/terrain/t.hfield"},
      {six.substr(0, 7), "unexpected file size in file: /scenes/terrain/t.hfield"},
      {binary_file(0, 3, {}), "non-positive hfield dimensions in file : /scenes/terrain/t.hfield"},
      // 2^32-1 squared samples: the size check may not wrap around to a match.
      {binary_file(0xffffffffu, 0xffffffffu, {1, 2}),
       "unexpected file size in file: /scenes/terrain/t.hfield"},
      {binary_file(1, 3, {1, 2, 3}),
       "hfield `t` needs at least 2 rows and 2 columns, got nrow 1 and ncol 3"},
  };
  for (const Case& c : cases) {
    const HFieldTable table{{"t", file_asset("t.hfield")}};
    auto r = compile_hfields(kBase, table, {{kBase / "t.hfield", c.bytes}});
    EXPECT_EQ(text(r), c.expected);
    if (r) {
      const HField& h = r->at("t");
      EXPECT_EQ(h.nrow, 2u);
      EXPECT_EQ(h.ncol, 3u);
      EXPECT_EQ(heights(h), (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
    }
  }
}

TEST(HFieldAssets, NormalisationSpacingAndBox) {
  const HFieldTable table{
      {"ramp", buffer_asset(2, 3, {2, 4, 6, 2, 4, 6}, 10)},
      {"zero", buffer_asset(2, 2, {0, 0, 0, 0}, 10)},
      {"flat", buffer_asset(2, 2, {5, 5, 5, 5}, 10)},
      {"sunken", buffer_asset(2, 2, {-1, 0, -1, 0}, 10)},
  };
  auto r = compile_hfields(kBase, table, {});
  ASSERT_EQ(text(r), "ok");
  EXPECT_EQ(heights(r->at("ramp")), (std::vector<float>{0, 5, 10, 0, 5, 10}));
  EXPECT_EQ(r->at("ramp").local_box.max[2], 10);
  EXPECT_EQ(r->at("ramp").local_box.min[2], -1000);
  EXPECT_EQ(heights(r->at("zero")), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(heights(r->at("flat")), (std::vector<float>{0, 0, 0, 0}));
  // A top of exactly 0 is scaled against 1 - min = 2.
  EXPECT_EQ(heights(r->at("sunken")), (std::vector<float>{0, 5, 0, 5}));

  bsd::HFieldSource wide = buffer_asset(7, 11, std::vector<float>(77, 1.0f));
  wide.size = {5.0f, 3.0f};
  auto w = compile_hfields(kBase, {{"wide", wide}}, {});
  ASSERT_EQ(text(w), "ok");
  const HField& h = w->at("wide");
  EXPECT_FLOAT_EQ(h.cell_size_x, 1);
  EXPECT_FLOAT_EQ(h.cell_size_y, 1);
  EXPECT_FLOAT_EQ(h.local_box.min[0], -5);
  EXPECT_FLOAT_EQ(h.local_box.min[1], -3);
  EXPECT_FLOAT_EQ(h.local_box.max[0], 5);
  EXPECT_FLOAT_EQ(h.local_box.max[1], 3);
  EXPECT_EQ(*h.name, "wide");
}

TEST(HFieldAssets, BuffersThatCannotBeSampled) {
  for (auto [asset, expected] : {
           std::pair{buffer_asset(2, 3, {1, 2, 3, 4, 5}),
                     "hfield `b` has 5 heights, expected nrow * ncol = 2 * 3"},
           std::pair{buffer_asset(2, 2, {}),
                     "hfield `b` has 0 heights, expected nrow * ncol = 2 * 2"},
           std::pair{buffer_asset(1, 4, {1, 2, 3, 4}),
                     "hfield `b` needs at least 2 rows and 2 columns, got nrow 1 and ncol 4"},
           std::pair{buffer_asset(0x100000000ull, 0x100000000ull, {1, 2, 3, 4}),
                     "hfield `b` has 4 heights, expected nrow * ncol = 4294967296 * 4294967296"},
       }) {
    EXPECT_EQ(text(compile_hfields(kBase, {{"b", asset}}, {})), expected);
  }
}

TEST(HFieldAssets, PngTopRowIsPlusY) {
  // 3 wide, 2 high: a white top row over a black one.
  const std::string png = png_file(3, 2, {255, 255, 255, 0, 0, 0});
  auto r = compile_hfields(kBase, {{"p", file_asset("p.png", {}, 4)}}, {{kBase / "p.png", png}});
  ASSERT_EQ(text(r), "ok");
  EXPECT_EQ(r->at("p").nrow, 2u);
  EXPECT_EQ(r->at("p").ncol, 3u);
  EXPECT_EQ(heights(r->at("p")), (std::vector<float>{0, 0, 0, 4, 4, 4}));
  for (const std::string& bad : {std::string("nope"), png.substr(0, png.size() / 2)}) {
    EXPECT_EQ(text(compile_hfields(kBase, {{"p", file_asset("p.png")}}, {{kBase / "p.png", bad}})),
              "creating dynamic image failed");
  }
}

TEST(HFieldAssets, FormatByContentTypeThenSuffix) {
  const std::string bin = binary_file(2, 2, {0, 1, 2, 3});
  const std::string png = png_file(2, 2, {0, 0, 255, 255});
  struct Case {
    const char* path;
    std::optional<std::string> content_type;
    const std::string& bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"t.HFIELD", {}, bin, "ok"},
      {"t.Png", {}, png, "Unsupported file suffix"},
      {"t", {}, bin, "Unsupported file suffix"},
      {"t.hfield", "image/png", png, "ok"},
      {"t.png", "image/vnd.mujoco.hfield", bin, "ok"},
      {"t.PNG", "text/plain", png, "ok"},
  };
  for (const Case& c : cases) {
    const fs::path file = kBase / c.path;
    EXPECT_EQ(text(compile_hfields(kBase, {{"t", file_asset(c.path, c.content_type)}},
                                   {{file, c.bytes}})),
              c.expected)
        << c.path;
  }
}

TEST(HFieldAssets, FilesAreReadOnceAndShared) {
  const fs::path dir = fs::temp_directory_path() / ("kv_hfield_" + std::to_string(::getpid()));
  fs::create_directories(dir / "maps");
  std::ofstream(dir / "maps" / "g.hfield", std::ios::binary) << binary_file(2, 2, {0, 1, 2, 3});
  // Two assets naming one file by different spellings both get its heights.
  const HFieldTable table{{"a", file_asset("maps/g.hfield")},
                          {"b", file_asset("maps/../maps/./g.hfield")}};
  auto r = preload_hfield_files(dir, table);
  ASSERT_EQ(text(r), "ok");
  EXPECT_EQ(heights(r->at("a")), heights(r->at("b")));
  // Bytes not handed over are a load error, not a crash.
  EXPECT_EQ(text(compile_hfields(dir, table, {})),
            "failed to load buf: " + (dir / "maps/g.hfield").native());
  const std::string missing = text(preload_hfield_files(dir, {{"m", file_asset("none.hfield")}}));
  EXPECT_EQ(missing.rfind("read_to_buf failed: " + (dir / "none.hfield").native() + ": ", 0), 0u)
      << missing;
  fs::remove_all(dir);
}
