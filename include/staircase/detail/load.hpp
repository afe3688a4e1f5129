// Eight bytes as one 64-bit word, the first byte lowest, whatever the machine's byte order:
// the SWAR code of the reader and of the block kernel is written for that order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace staircase::detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace staircase::detail
