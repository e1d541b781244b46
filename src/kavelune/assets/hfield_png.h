#pragma once
// PNG decoding for height fields: the red channel of every pixel as a float
// in [0, 1] (8-bit samples / 255, 16-bit / 65535), rows top to bottom.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavelune {

struct PngRed {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> red;  // height rows of width values, top row first
};

// Nothing when the bytes are not a PNG image libpng can decode.
std::optional<PngRed> decode_png_red(std::string_view bytes);

}  // namespace kavelune
