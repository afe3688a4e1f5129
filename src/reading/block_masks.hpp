// What a block kernel learns of 64 bytes, and how much must be readable around a block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace staircase {
inline namespace v3 {
namespace detail {

// Bytes a block looks at: the reader takes blocks only with this many in view.
inline constexpr int kBlockBytes = 64;
// A mask holds a bit of each byte of a block in one 64-bit word.
static_assert(kBlockBytes == 64);

// Bytes that must be in view to take a block: the block and 32 more, for the loads of the
// tokens that start near its end.
inline constexpr std::ptrdiff_t kBlockView = kBlockBytes + 32;
// Bytes before a block that must be readable: a kernel loads up to this many before a token's
// end (each kernel's header asserts what it loads).
inline constexpr std::ptrdiff_t kBlockBehind = 32;

// The bit of a block's last byte: a token there may go on past the block.
inline constexpr std::uint64_t kLastByte = std::uint64_t{1} << 63;

// Bit i of `space` and `minus` is of the byte at offset i; `other` is only 0 or not.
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

}  // namespace detail
}  // namespace v3
}  // namespace staircase
