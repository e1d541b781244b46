// A mesh file read as ".obj", then cooked (see mesh_common.h).
#include "fuzz/mesh_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::import_and_cook(data, size, "fuzz.obj");
}
