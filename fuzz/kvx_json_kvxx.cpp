// kvx JSON text read as a KvxX document (includes and the World), as a
// "<name>.kvxx.json" file is, and by its shape, as any other name is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kvx-loader/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kvx_loader::parse_kvx_json_document(text, "fuzz.kvxx.json");
  (void)kvx_loader::parse_kvx_json_document(text, "fuzz.json");
  return 0;
}
