#include "kavelune/assets/hfield.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "common-compiler/model_format.h"
#include "kavel-utils/path/path.h"
#include "kavel-utils/utf8.h"
#include "kavelune/assets/hfield_png.h"

namespace kavelune {
namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;
using kavel_utils::Real;

namespace {

std::string shown(const fs::path& p) {
  return kavel_utils::utf8_lossy(p.native());
}

struct Grid {
  std::vector<float> samples;  // row-major, row 0 on the -Y side
  std::uint64_t nrow = 0;
  std::uint64_t ncol = 0;
};

std::uint32_t le_u32(const char* p) {
  unsigned char b[4];
  std::memcpy(b, p, 4);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

std::expected<Grid, LoadError> read_binary(std::string_view bytes, const fs::path& path) {
  auto bad_size = [&] {
    return std::unexpected(LoadError::compile("unexpected file size in file: " + shown(path)));
  };
  if (bytes.size() < 8) return bad_size();
  Grid g{{}, le_u32(bytes.data()), le_u32(bytes.data() + 4)};
  if (g.nrow == 0 || g.ncol == 0) {
    return std::unexpected(
        LoadError::compile("non-positive hfield dimensions in file : " + shown(path)));
  }
  // Both counts fit in 32 bits, so their product fits in 64; the byte count
  // is compared as a sample count and cannot overflow.
  const std::uint64_t count = g.nrow * g.ncol;
  const std::uint64_t body = bytes.size() - 8;
  if (body % 4 != 0 || body / 4 != count) return bad_size();
  g.samples.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t bits = le_u32(bytes.data() + 8 + 4 * i);
    std::memcpy(&g.samples[i], &bits, 4);
  }
  return g;
}

std::expected<Grid, LoadError> read_png(std::string_view bytes) {
  auto image = decode_png_red(bytes);
  if (!image) return std::unexpected(LoadError::compile("creating dynamic image failed"));
  Grid g{{}, image->height, image->width};
  g.samples.resize(image->red.size());
  // The image's top row is the +Y side, the grid's last row.
  for (std::uint64_t r = 0; r < g.nrow; ++r) {
    const float* src = image->red.data() + (g.nrow - 1 - r) * g.ncol;
    std::copy(src, src + g.ncol, g.samples.begin() + r * g.ncol);
  }
  return g;
}

enum class FileFormat { Binary, Png };

std::optional<FileFormat> file_format(const bsd::HFieldSourceType::Path& src) {
  if (src.content_type == "image/vnd.mujoco.hfield") return FileFormat::Binary;
  if (src.content_type == "image/png") return FileFormat::Png;
  const auto ext = common_compiler::file_extension(src.path.native());
  if (!ext) return std::nullopt;
  if (*ext == "hfield" || *ext == "HFIELD") return FileFormat::Binary;
  if (*ext == "png" || *ext == "PNG") return FileFormat::Png;
  return std::nullopt;
}

std::expected<Grid, LoadError> samples_of(const std::string& name, const bsd::HFieldSource& asset,
                                          const fs::path& base, const HFieldFileBuffers& buffers) {
  if (const auto* buf = std::get_if<bsd::HFieldSourceType::Buffer>(&asset.source_type.value)) {
    return Grid{buf->hfield, asset.nrow, asset.ncol};
  }
  const auto& src = std::get<bsd::HFieldSourceType::Path>(asset.source_type.value);
  const auto format = file_format(src);
  if (!format) return std::unexpected(LoadError::compile("Unsupported file suffix"));
  const fs::path path = resolve_hfield_path(base, src.path);
  const auto it = buffers.find(path);
  if (it == buffers.end()) {
    return std::unexpected(LoadError::compile("failed to load buf: " + shown(path)));
  }
  return *format == FileFormat::Binary ? read_binary(it->second, path) : read_png(it->second);
}

// The grid must be sampleable: at least 2 x 2 (the cell size divides by
// ncol - 1 and nrow - 1) and exactly one sample per grid point.
std::expected<void, LoadError> check_grid(const std::string& name, const Grid& g) {
  if (g.nrow < 2 || g.ncol < 2) {
    return std::unexpected(LoadError::compile(
        fmt::format("hfield `{}` needs at least 2 rows and 2 columns, got nrow {} and ncol {}",
                    name, g.nrow, g.ncol)));
  }
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / g.ncol;
  if (g.nrow > limit || g.nrow * g.ncol != g.samples.size()) {
    return std::unexpected(
        LoadError::compile(fmt::format("hfield `{}` has {} heights, expected nrow * ncol = {} * {}",
                                       name, g.samples.size(), g.nrow, g.ncol)));
  }
  return {};
}

HField make_hfield(const std::string& name, const bsd::HFieldSource& asset, const Grid& g) {
  const auto [lo, hi] = std::minmax_element(g.samples.begin(), g.samples.end());
  const float min = *lo, max = *hi;
  // A field whose top is exactly 0 is scaled against 1 - min; a flat field
  // against 1, so it stays flat at 0 instead of dividing by zero.
  float divisor = max - min;
  if (max == 0.0f) {
    divisor = 1.0f - min;
  } else if (divisor == 0.0f) {
    divisor = 1.0f;
  }
  HField h;
  // A field under the empty key has no name (and no geom can name it).
  if (!name.empty()) h.name = name;
  h.nrow = g.nrow;
  h.ncol = g.ncol;
  h.heights.resize(g.samples.size());
  Real hmax = std::numeric_limits<Real>::lowest();
  for (std::size_t i = 0; i < g.samples.size(); ++i) {
    h.heights[i] = Real((g.samples[i] - min) / divisor * asset.height_scale);
    hmax = std::max(hmax, h.heights[i]);
  }
  h.cell_size_x = Real(2) * Real(asset.size[0]) / Real(g.ncol - 1);
  h.cell_size_y = Real(2) * Real(asset.size[1]) / Real(g.nrow - 1);
  const Real ex = h.cell_size_x * Real(0.5) * Real(g.ncol - 1);
  const Real ey = h.cell_size_y * Real(0.5) * Real(g.nrow - 1);
  h.local_box.min = {-ex, -ey, Real(-1000)};
  h.local_box.max = {ex, ey, hmax};
  return h;
}

}  // namespace

fs::path resolve_hfield_path(const fs::path& base, const fs::path& path) {
  return kavel_utils::normalize_path(path.is_absolute() ? path : base / path);
}

std::expected<HFieldFileBuffers, LoadError> read_hfield_files(
    const fs::path& base, const HFieldTable& table, common_compiler::AssetReader& reader) {
  HFieldFileBuffers buffers;
  for (const auto& [name, asset] : table) {
    const auto* src = std::get_if<bsd::HFieldSourceType::Path>(&asset.source_type.value);
    if (src == nullptr) continue;
    const fs::path path = resolve_hfield_path(base, src->path);
    if (buffers.contains(path)) continue;  // read once, shared by every asset naming it
    auto bytes = reader.read(path);
    if (!bytes) return std::unexpected(LoadError::io_error(std::move(bytes.error())));
    buffers.emplace(path, std::move(*bytes));
  }
  return buffers;
}

std::expected<std::map<std::string, HField>, LoadError> compile_hfields(
    const fs::path& base, const HFieldTable& table, const HFieldFileBuffers& buffers) {
  std::map<std::string, HField> out;
  for (const auto& [name, asset] : table) {
    auto grid = samples_of(name, asset, base, buffers);
    if (!grid) return std::unexpected(std::move(grid.error()));
    if (auto r = check_grid(name, *grid); !r) return std::unexpected(std::move(r.error()));
    out.emplace(name, make_hfield(name, asset, *grid));
  }
  return out;
}

std::expected<std::map<std::string, HField>, LoadError> preload_hfield_files(
    const fs::path& base, const HFieldTable& table) {
  auto buffers = read_hfield_files(base, table, common_compiler::file_asset_reader());
  if (!buffers) return std::unexpected(std::move(buffers.error()));
  return compile_hfields(base, table, *buffers);
}

}  // namespace kavelune
