// Bit helpers over the 64-bit masks of a block, one bit a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace staircase::detail {

// `bits` without its lowest `count` set bits.
inline std::uint64_t without_lowest_bits(std::uint64_t bits, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) bits &= bits - 1;
  return bits;
}

// Whether `bits` has at least `count` (1 or more) bits set; popcount is no baseline x86-64
// instruction.
inline bool has_at_least(std::uint64_t bits, std::size_t count) noexcept {
  return without_lowest_bits(bits, count - 1) != 0;
}

// The lowest `count` set bits of `bits`.
inline std::uint64_t lowest_bits(std::uint64_t bits, std::size_t count) noexcept {
  return bits ^ without_lowest_bits(bits, count);
}

}  // namespace staircase::detail
