#pragma once
// Test helper, not a feature: writes a Layer as a usdc crate, so that tests
// and benchmarks can make crate twins of their usda fixtures.

#include <string>

#include "usd-reader/layer.h"

namespace usd_reader::testing {

std::string write_usdc(const Layer& layer);

}  // namespace usd_reader::testing
