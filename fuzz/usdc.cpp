// usdc bytes through the stage reader and composition (see usd_common.h).
#include "fuzz/usd_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::open_stage(data, size, "usdc");
}
