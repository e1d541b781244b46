// MJCF text (with included files, see memory_files.h) through document
// loading, includes, the element readers, defaults and the model checks.
#include <cstddef>
#include <cstdint>

#include "fuzz/memory_files.h"
#include "mjcf2kvx/async_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFiles files(data, size, "model.xml", "xml");
  (void)mjcf2kvx::load_mjcf_document("model.xml", files);
  return 0;
}
