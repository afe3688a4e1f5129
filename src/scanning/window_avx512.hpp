// The window scan: a batch scanned eight values at a time with AVX-512, chosen at run time where
// the processor has the instructions. Its code is in src/scanning/window_avx512.cpp, in functions
// that carry the AVX-512 target; what is declared here is plain code every processor runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reading/kernels/targets.hpp"
#include "scanning/stack_top.hpp"

namespace staircase {
inline namespace v3 {
namespace detail::window_avx512 {

// What the dispatch and the tests read: a name, the instructions needed beyond the build's
// target (" avx512f ..."; empty in a build without the scan), and whether this build has it and
// this processor runs it, found once.
inline constexpr const char* kName = "window";
#if STAIRCASE_HAVE_AVX512_SCAN
inline constexpr const char* kFeatures = STAIRCASE_AVX512_SCAN_FEATURES(STAIRCASE_FEATURE_NAME);
#else
inline constexpr const char* kFeatures = "";
#endif
[[nodiscard]] bool processor_runs() noexcept;

// The values a block holds; the scan writes whole blocks above the top, so it needs this many
// free slots there beyond one for each value it is given.
inline constexpr std::ptrdiff_t kBlock = 8;
// A block is the 64-bit lanes of one 512-bit register.
static_assert(kBlock * 64 == 512);

// Scans `values` onto the stack whose top is `top`, with at least 2 * kBlock guards (key 0)
// below `base` (the scan reads that many slots below the top) and room for values.size() +
// kBlock more elements above the top; returns how many were matches. Only where
// processor_runs().
std::int64_t scan(StackTop& top, const Key* base, std::span<const std::int64_t> values) noexcept;

}  // namespace detail::window_avx512
}  // namespace v3
}  // namespace staircase
