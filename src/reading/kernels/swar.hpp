// The SWAR block kernel, for every machine: a block's masks in 64-bit words, exact for every
// byte (unlike the digit conversion's non_digit_mask, which only needs the first non-digit): no
// carry crosses a byte. A block kernel and no more: it converts no long runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reading/block_masks.hpp"
#include "reading/kernels/kernel_concepts.hpp"
#include "reading/word.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {
namespace detail::swar {

// The high bit of each byte that equals `c`. Adding 0x7F to the low seven bits sets the high
// bit unless they are 0, and cannot carry into the next byte.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) noexcept {
  const std::uint64_t x = word ^ (c * kOnes);
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// The high bit of each byte from `lo` to `hi` (both below 0x80). Each sum stays below 0x100.
inline std::uint64_t bytes_between(std::uint64_t word, unsigned char lo,
                                   unsigned char hi) noexcept {
  const std::uint64_t low = word & kLowBits;
  const std::uint64_t at_least_lo = low + (0x80 - lo) * kOnes;
  const std::uint64_t above_hi = low + (0x7F - hi) * kOnes;
  return at_least_lo & ~above_hi & ~word & kHighBits;
}

// The high bits of the eight bytes, packed into eight bits (byte k to bit k). The multiplier
// moves bit 8k to bit 56 + k; no two products land on the same bit, so nothing carries.
inline std::uint64_t pack_high_bits(std::uint64_t bits) noexcept {
  return ((bits >> 7) * 0x0102040810204080) >> 56;
}

// Plain 64-bit arithmetic: every machine runs it. It leaves runs of 9 digits or more to the
// reads one by one: its masks cost too much for the tiers of long runs to pay (numbers of 9
// digits or more read faster one by one; docs/experiments.md).
struct SwarKernel : BaselineTarget {
  static constexpr Kernel kKernel = Kernel::swar;
  static constexpr const char* kName = "swar";

  static BlockMasks masks(const char* p) noexcept {
    BlockMasks m{0, 0, 0};
    for (std::ptrdiff_t i = 0; i < kBlockBytes / 8; ++i) {
      const std::uint64_t word = load8(p + 8 * i);
      const std::uint64_t space = bytes_equal(word, ' ') | bytes_between(word, '\t', '\r');
      const std::uint64_t minus = bytes_equal(word, '-');
      m.other |= ~(space | minus | bytes_between(word, '0', '9')) & kHighBits;
      const auto shift = static_cast<unsigned>(8 * i);
      m.space |= pack_high_bits(space) << shift;
      m.minus |= pack_high_bits(minus) << shift;
    }
    return m;
  }
};

static_assert(BlockKernel<SwarKernel> && !LongRunKernel<SwarKernel> &&
              !WholeNumberKernel<SwarKernel>);

}  // namespace detail::swar
}  // namespace v3
}  // namespace staircase
