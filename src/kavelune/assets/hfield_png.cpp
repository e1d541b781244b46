#include "kavelune/assets/hfield_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace kavelune {
namespace {

struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->bytes.size() - r->at) png_error(png, "read past the end of the image");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

void quiet_warning(png_structp, png_const_charp) {}
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// Everything that may need destruction lives outside the setjmp frame.
struct Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

bool decode(Decoder& d, Reader& reader, PngRed& out, std::vector<png_byte>& pixels,
            std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &reader, read_from_memory);
  png_read_info(d.png, d.info);
  // Every colour type to 8- or 16-bit RGB without alpha.
  png_set_expand(d.png);
  png_set_strip_alpha(d.png);
  png_set_gray_to_rgb(d.png);
  png_read_update_info(d.png, d.info);
  const png_uint_32 w = png_get_image_width(d.png, d.info);
  const png_uint_32 h = png_get_image_height(d.png, d.info);
  const int depth = png_get_bit_depth(d.png, d.info);
  const std::size_t row_bytes = png_get_rowbytes(d.png, d.info);
  if (png_get_channels(d.png, d.info) != 3 || (depth != 8 && depth != 16)) return false;
  pixels.resize(row_bytes * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + row_bytes * y;
  png_read_image(d.png, rows.data());
  out.width = w;
  out.height = h;
  out.red.resize(std::size_t(w) * h);
  for (png_uint_32 y = 0; y < h; ++y) {
    const png_bytep row = rows[y];
    for (png_uint_32 x = 0; x < w; ++x) {
      out.red[std::size_t(y) * w + x] =
          depth == 8 ? float(row[3 * x]) / 255.0f
                     : float((unsigned(row[6 * x]) << 8) | row[6 * x + 1]) / 65535.0f;
    }
  }
  return true;
}

}  // namespace

std::optional<PngRed> decode_png_red(std::string_view bytes) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
    return std::nullopt;
  }
  Decoder d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  if (d.png == nullptr) return std::nullopt;
  d.info = png_create_info_struct(d.png);
  if (d.info == nullptr) return std::nullopt;
  Reader reader{bytes};
  PngRed out;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  try {
    if (!decode(d, reader, out, pixels, rows)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // dimensions beyond what this machine can hold
  }
  return out;
}

}  // namespace kavelune
