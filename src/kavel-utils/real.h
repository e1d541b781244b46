#pragma once
// The build's one floating-point type for simulation state and for every array
// exchanged with Python. 32-bit by default; the KAVELUNE_DOUBLE build option
// switches the whole system to 64-bit.

namespace kavel_utils {

#if defined(KAVELUNE_DOUBLE) && KAVELUNE_DOUBLE
using Real = double;
inline constexpr const char* kRealDtype = "float64";
#else
using Real = float;
inline constexpr const char* kRealDtype = "float32";
#endif

}  // namespace kavel_utils
