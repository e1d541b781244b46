// kvx MessagePack bytes, decoded by their shape.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kvx-loader/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kvx_loader::decode_kvx_msgpack(std::span(data, size),
                                       std::filesystem::path("fuzz.kvx.mpk"));
  return 0;
}
