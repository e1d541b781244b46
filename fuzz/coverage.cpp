// Edge coverage for libFuzzer from g++'s instrumentation.
//
// The code base needs C++23 library features (std::expected) that Debian's
// clang 14 cannot compile, so the fuzz targets are built by g++ with
// -fsanitize-coverage=trace-pc,trace-cmp and linked with clang 14's libFuzzer
// runtime. That runtime no longer reads trace-pc callbacks itself (its own
// definition is weakened at link time), so this one hashes each pair of
// consecutive basic blocks into a table of 8-bit counters and hands the table
// to libFuzzer as one module, the way inline counters are registered. The
// comparison callbacks (trace-cmp) go to libFuzzer unchanged.
#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);
}

namespace {

constexpr std::size_t kSlots = std::size_t{1} << 18;
alignas(64) std::uint8_t counters[kSlots];
// libFuzzer counts covered "PCs" from a table of (pc, flags) pairs, one per
// counter; a slot number stands in for the program counter.
std::uintptr_t slot_table[2 * kSlots];
thread_local std::uintptr_t previous_block = 0;

struct RegisterCounters {
  RegisterCounters() {
    for (std::size_t i = 0; i < kSlots; ++i) slot_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
    __sanitizer_cov_pcs_init(slot_table, slot_table + 2 * kSlots);
  }
};
const RegisterCounters register_counters;

}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = ((pc ^ (pc >> 17)) * 0x9E3779B97F4A7C15ull) >> 40;
  ++counters[(block ^ previous_block) & (kSlots - 1)];
  previous_block = block >> 1;
}

// g++ also reports floating-point comparisons, which libFuzzer has no use for.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
