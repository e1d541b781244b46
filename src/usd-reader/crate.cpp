#include "usd-reader/crate.h"

namespace usd_reader {

std::expected<std::shared_ptr<Layer>, std::string> parse_usdc(std::string_view bytes,
                                                              const std::string& file) {
  return std::unexpected("usdc crate files are not read yet: " + file);
}

}  // namespace usd_reader
