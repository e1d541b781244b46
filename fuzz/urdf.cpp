// URDF text through reading, the world compile and package resolution.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/memory_files.h"
#include "urdf2kvx/urdf2kvx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFiles files(data, size, "robot.urdf", "xml");
  const std::string& text = files.files["robot.urdf"];
  (void)urdf::load_urdf_quiet(text, std::filesystem::path("robot.urdf"), files);
  return 0;
}
