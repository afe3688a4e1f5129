// Bit helpers over the 64-bit masks of a block, one bit a byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace staircase {
inline namespace v3 {
namespace detail {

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

// The number of set bits. Baseline x86-64 has no popcount instruction, and GCC calls a library
// function for std::popcount there: this is the same sum in twelve inline instructions.
inline std::size_t count_bits(std::uint64_t bits) noexcept {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
  return static_cast<std::size_t>(std::popcount(bits));
#else
  bits -= (bits >> 1) & 0x5555'5555'5555'5555;
  bits = (bits & 0x3333'3333'3333'3333) + ((bits >> 2) & 0x3333'3333'3333'3333);
  bits = (bits + (bits >> 4)) & 0x0F0F'0F0F'0F0F'0F0F;
  return static_cast<std::size_t>((bits * 0x0101'0101'0101'0101) >> 56);
#endif
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
