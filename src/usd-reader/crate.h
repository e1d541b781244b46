#pragma once
// The usdc crate format: a binary file of typed sections, read into a Layer.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "usd-reader/layer.h"

namespace usd_reader {

std::expected<std::shared_ptr<Layer>, std::string> parse_usdc(std::string_view bytes,
                                                              const std::string& file);

}  // namespace usd_reader
