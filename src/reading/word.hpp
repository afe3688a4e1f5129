// Eight bytes as one 64-bit word, the first byte lowest, whatever the machine's byte order: the
// SWAR code of the reader and of the block kernels is written for that order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace staircase {
inline namespace v3 {
namespace detail {

// A byte repeated in every lane: c * kOnes.
inline constexpr std::uint64_t kOnes = 0x0101010101010101;
// The high bit of every byte, and the seven bits below it.
inline constexpr std::uint64_t kHighBits = 0x80 * kOnes;
inline constexpr std::uint64_t kLowBits = 0x7F * kOnes;
// '0' in every byte: XOR with it turns digit bytes into their values 0 to 9.
inline constexpr std::uint64_t kZeroDigits = '0' * kOnes;

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
