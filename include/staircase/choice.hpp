// The library's choices, asked the same way for both: the kernel a Reader reads with (Kernel)
// and the scan a Staircase scans with (Scan). Every kernel reads the same values and every scan
// finds the same matches; they differ in speed only. For either kind W and a value w of it:
//
//   supported<W>()  those this build can run on this processor, the one a new reader or
//                   staircase takes first; the order of the others is not one of speed
//   supported(w)    whether w is among them: what Reader::use_kernel and Staircase::use_scan take
//   best<W>()       the one a new reader or staircase takes: the first of supported<W>(), the
//                   fastest measured on every shape of input (docs/performance.md)
//   name(w)         its name as written below, "unknown" for a value that is none
//   features(w)     the instructions it needs beyond the build's target, as the processor check
//                   names them (" avx2 bmi bmi2 popcnt"); empty for those every processor of the
//                   target has
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

#include "staircase/api.hpp"

namespace staircase {
inline namespace v3 {

// The ways a Reader can take its input apart in bulk.
enum class Kernel : std::uint8_t {
  one_by_one,  // no blocks: one token after the other, digits eight at a time in a word
  swar,        // 64-byte blocks classified eight bytes at a time in 64-bit words
  sse2,        // 64-byte blocks classified sixteen bytes at a time with SSE2 (x86-64 only)
  avx2,        // 64-byte blocks classified 32 bytes at a time with AVX2, where the processor has it
  avx512,      // 64-byte blocks classified at once with AVX-512, where the processor has it
};

// The ways a staircase scans a batch of values that no shorter way takes (not all equal, not
// rising or falling, not within a stretch of 64).
enum class Scan : std::uint8_t {
  halves,  // the batch in two halves at once, on the staircase and on a stack of its own
  window,  // eight values at a time against the staircase's top eight, with AVX-512, where the
           // processor has it
};

// The kinds of choice.
template <class W>
concept Choice = std::same_as<W, Kernel> || std::same_as<W, Scan>;

template <Choice W>
[[nodiscard]] std::span<const W> supported() noexcept;
template <>
[[nodiscard]] STAIRCASE_API std::span<const Kernel> supported<Kernel>() noexcept;
template <>
[[nodiscard]] STAIRCASE_API std::span<const Scan> supported<Scan>() noexcept;

[[nodiscard]] STAIRCASE_API bool supported(Kernel kernel) noexcept;
[[nodiscard]] STAIRCASE_API bool supported(Scan scan) noexcept;

template <Choice W>
[[nodiscard]] W best() noexcept {
  return supported<W>()[0];
}

[[nodiscard]] STAIRCASE_API const char* name(Kernel kernel) noexcept;
[[nodiscard]] STAIRCASE_API const char* name(Scan scan) noexcept;

[[nodiscard]] STAIRCASE_API const char* features(Kernel kernel) noexcept;
[[nodiscard]] STAIRCASE_API const char* features(Scan scan) noexcept;

}  // namespace v3
}  // namespace staircase
