// The ways a Reader can take its input apart in bulk. Every kernel reads exactly the same
// values; they differ in speed only, and tests and fuzz targets run each one the machine
// supports.
#pragma once

#include <cstdint>
#include <span>

#include "staircase/api.hpp"

namespace staircase {
inline namespace v3 {

enum class Kernel : std::uint8_t {
  one_by_one,  // no blocks: one token after the other, digits eight at a time in a word
  swar,        // 64-byte blocks classified eight bytes at a time in 64-bit words
  sse2,        // 64-byte blocks classified sixteen bytes at a time with SSE2 (x86-64 only)
  avx2,        // 64-byte blocks classified 32 bytes at a time with AVX2, where the processor has it
  avx512,      // 64-byte blocks classified at once with AVX-512, where the processor has it
};

// The kernels this build can run on this processor, fastest first.
[[nodiscard]] STAIRCASE_API std::span<const Kernel> supported_kernels() noexcept;

// Whether `kernel` is among supported_kernels(): what Reader::use_kernel accepts.
[[nodiscard]] STAIRCASE_API bool kernel_supported(Kernel kernel) noexcept;

// The kernel a new Reader uses: the first of supported_kernels().
[[nodiscard]] STAIRCASE_API Kernel best_kernel() noexcept;

// A kernel's name as written above, for test output and benchmark labels; "unknown" for a
// kernel this build lacks.
[[nodiscard]] STAIRCASE_API const char* kernel_name(Kernel kernel) noexcept;

// The instructions a kernel needs beyond the build's target, as the processor check names
// them (" avx2 bmi bmi2 popcnt"); empty for those every processor of the target has.
[[nodiscard]] STAIRCASE_API const char* kernel_features(Kernel kernel) noexcept;

}  // namespace v3
}  // namespace staircase
