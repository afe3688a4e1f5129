// What a block kernel learns of 64 bytes: one bit a byte, bit i for the byte at offset i.
#pragma once

#include <cstddef>
#include <cstdint>

namespace staircase::detail {

// Bytes a block looks at: the reader takes blocks only with this many in view.
inline constexpr int kBlockBytes = 64;

// The bit of a block's last byte: a token there may go on past the block.
inline constexpr std::uint64_t kLastByte = std::uint64_t{1} << 63;

struct BlockMasks {
  std::uint64_t space;  // white space of the classic locale
  std::uint64_t minus;  // '-'
  std::uint64_t other;  // not 0 when some byte is none of white space, '-' and '0' to '9'
};

// What a take gave: `count` values, from tokens that end `bytes` after the first block's start.
// A count of 0 means the take was declined, and nothing was taken.
struct BlockTake {
  std::size_t count;
  std::size_t bytes;
};

}  // namespace staircase::detail
