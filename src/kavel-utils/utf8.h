#pragma once
// UTF-8 checks for bytes that come from the environment or the file system,
// which Linux does not promise to be valid text.

#include <string>
#include <string_view>

namespace kavel_utils {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kavel_utils
