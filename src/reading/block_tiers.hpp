// Taking a whole 64-byte block of tokens at once, from its masks: where every token starts and
// ends is known before any is converted, so no token waits for the one before.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "reading/bits.hpp"
#include "reading/block_masks.hpp"
#include "reading/digits.hpp"
#include "reading/kernels/kernel_concepts.hpp"
#include "reading/listed_numbers.hpp"
#include "reading/word.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// The most tokens a block can start: every other byte.
inline constexpr std::size_t kMaxBlockTokens = kBlockBytes / 2;
// A token that starts at a block's last byte is read from up to 16 bytes on (value_of_digits
// loads two words from its first digit): that much must be in view.
static_assert(kBlockView - kBlockBytes >= 1 + 16);
// A block is taken only when it starts this many tokens; fewer are as fast one by one. A block
// with numbers of 17 to 19 digits must also hold this many whole ones: converting them whole
// costs more instructions than reading them one by one, and pays only where the block holds
// shorter numbers too (docs/experiments.md has the figures).
inline constexpr std::size_t kMinBlockTokens = 4;
inline constexpr std::size_t kMinLongTokens = 4;

// The tokens of a block of single digits, each the byte at its start.
inline BlockTake take_single_digits(const char* p, std::uint64_t starts,
                                    std::int64_t* out) noexcept {
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (starts &= ~kLastByte; starts != 0; starts &= starts - 1) {
    const int at = std::countr_zero(starts);
    out[count++] = p[at] - '0';
    bytes = static_cast<std::size_t>(at) + 1;
  }
  return {count, bytes};
}

// The ends of the block's tokens that end inside it: a token at the last byte may go on.
inline std::uint64_t token_ends(std::uint64_t non_space) noexcept {
  return non_space & ~(non_space >> 1) & ~kLastByte;
}

// The numbers of a block, each an optional '-' and digits, with its magnitude from
// `magnitude_of(digits, length)`. Without Signs the block holds no '-', and the sign is not
// looked for. With CheckRange a number out of range declines the block, which leaves it to the
// reads one by one.
template <bool Signs, bool CheckRange, class MagnitudeOf>
BlockTake take_numbers(const char* p, std::uint64_t non_space, std::uint64_t starts,
                       std::int64_t* out, MagnitudeOf magnitude_of) noexcept {
  std::uint64_t ends = token_ends(non_space);
  std::size_t count = 0;
  std::size_t bytes = 0;
  bool in_range = true;
  for (; ends != 0 && starts != 0; ends &= ends - 1, starts &= starts - 1) {
    const int first = std::countr_zero(starts);
    const int last = std::countr_zero(ends);
    const bool negative = Signs && p[first] == '-';
    const char* const digits = p + first + static_cast<int>(negative);
    const auto length = static_cast<unsigned>(last + 1 - first - static_cast<int>(negative));
    const std::uint64_t magnitude = magnitude_of(digits, length);
    if constexpr (CheckRange) in_range &= magnitude <= magnitude_limit(negative);
    out[count++] = with_sign(negative, magnitude);
    bytes = static_cast<std::size_t>(last) + 1;
  }
  if (!in_range) return {0, 0};
  return {count, bytes};
}

// Numbers of at most 8 * Words digits, each from Words words joined without a branch on its
// length; none is out of range.
template <int Words, bool Signs>
BlockTake take_short_numbers(const char* p, std::uint64_t non_space, std::uint64_t starts,
                             std::int64_t* out) noexcept {
  return take_numbers<Signs, false>(
      p, non_space, starts, out,
      [](const char* digits, unsigned length) { return value_of_digits<Words>(digits, length); });
}

// WholeNumberKernel's value_of_number (kernel_concepts.hpp), by a kernel that converts long
// runs: the last 16 digits (or fewer) by the kernel, the 1 to 3 before them from a word.
template <LongRunKernel K>
std::uint64_t value_of_long_run(const char* end, unsigned length) noexcept {
  const unsigned whole = std::min(length, kMaxWholeDigits);
  const unsigned lead = whole > 16 ? whole - 16 : 0;
  return value_of_short_prefix(load8(end - whole) ^ kZeroDigits, lead) * kPow10To16 +
         K::value_of_last_digits(end, whole - lead);
}

// Numbers of at most 19 digits, each converted whole (value_of_long_run); a 19-digit number may
// be out of range.
template <LongRunKernel K, bool Signs>
BlockTake take_whole_numbers(const char* p, std::uint64_t non_space, std::uint64_t starts,
                             std::int64_t* out) noexcept {
  return take_numbers<Signs, true>(p, non_space, starts, out,
                                   [](const char* digits, unsigned length) {
                                     return value_of_long_run<K>(digits + length, length);
                                   });
}

// Takes up to `room` (at least 1) tokens, and at most kMaxListedTokens, from the block at `p` into
// `out`, with kBlockView bytes in view and kBlockBehind readable before it; declines the block when
// it does not suit. A kernel that converts whole numbers (a WholeNumberKernel) takes numbers
// longer than 8 digits from `blocks` blocks (1 to kListedBlocks, each in view) at once.
//
// `p` never stands inside a run of digits (a read stops at the first byte that is no digit),
// so a byte that is no white space starts a token where it follows white space or the block's
// start. When every such byte is a digit or a '-' that starts a token and is followed by a
// digit, each token is an optional '-' and digits, read as the stream reads it. A token that
// touches the block's last byte may go on: it is left for the next block. The tier is chosen
// by the longest run of digits: single digits without signs are the bytes themselves; runs of
// up to 8 take one word a number. Longer runs go by the kernel's step on the ladder of
// kernel_concepts.hpp: a kernel that converts whole numbers lists them over the blocks
// (take_listed_numbers); one that converts long runs takes them within the block, runs of up
// to 16 in two words a number and runs of up to 19 converted whole where the block holds
// kMinLongTokens whole numbers; a block kernel without either leaves them to the reads one by
// one, as every kernel leaves runs of 20 digits or more (leading zeros, numbers out of range).
template <BlockKernel K>
BlockTake take_block(const char* p, std::size_t blocks, std::size_t room,
                     std::int64_t* out) noexcept {
  const BlockMasks m = K::masks(p);
  const std::uint64_t non_space = ~m.space;
  const std::uint64_t digits = non_space & ~m.minus;  // once no byte is of another kind
  std::uint64_t starts = non_space & ~(non_space << 1);
  const bool signs_start_numbers = (m.minus & ~starts) == 0 && ((m.minus << 1) & ~digits) == 0;
  if (m.other != 0 || !signs_start_numbers) return {0, 0};

  // Bit i of digits_from_i_2 is set where the bytes i and i + 1 are digits; of digits_from_i_8,
  // where the eight bytes from i are, and so on. A run of 9 has a digit 8 bytes after a run of
  // 8 starts. The common blocks of short numbers need only the first masks.
  const bool signs = m.minus != 0;
  const std::uint64_t digits_from_i_2 = digits & (digits >> 1);
  const std::uint64_t digits_from_i_4 = digits_from_i_2 & (digits_from_i_2 >> 2);
  const std::uint64_t digits_from_i_8 = digits_from_i_4 & (digits_from_i_4 >> 4);
  const bool runs_of_9 = (digits_from_i_8 & (digits >> 8)) != 0;
  const std::uint64_t digits_from_i_16 = digits_from_i_8 & (digits_from_i_8 >> 8);
  const bool runs_of_17 = (digits_from_i_16 & (digits >> 16)) != 0;
  if constexpr (WholeNumberKernel<K>) {
    if (runs_of_9) return take_listed_numbers<K>(p, m, blocks, room, out, !runs_of_17);
  } else if constexpr (!LongRunKernel<K>) {
    if (runs_of_9) return {0, 0};
  }

  if (!has_at_least(starts, kMinBlockTokens)) return {0, 0};
  if (room < kMaxBlockTokens) starts = lowest_bits(starts, room);
  if (!runs_of_9) {
    if constexpr (ShortBlockKernel<K>) {
      if (digits_from_i_2 == 0 && !signs) return K::take_single_digits(p, starts, out);
      return K::take_short_numbers(p, non_space, starts, out);
    }
    if (digits_from_i_2 == 0 && !signs) return take_single_digits(p, starts, out);
    return signs ? take_short_numbers<1, true>(p, non_space, starts, out)
                 : take_short_numbers<1, false>(p, non_space, starts, out);
  }
  // Runs of 9 digits or more, which only a kernel that converts long runs takes here.
  if constexpr (LongRunKernel<K>) {
    if (!runs_of_17) {
      return signs ? take_short_numbers<2, true>(p, non_space, starts, out)
                   : take_short_numbers<2, false>(p, non_space, starts, out);
    }
    const bool runs_of_20 = (digits_from_i_16 & (digits_from_i_4 >> 16)) != 0;
    if (runs_of_20 || !has_at_least(token_ends(non_space), kMinLongTokens)) return {0, 0};
    return signs ? take_whole_numbers<K, true>(p, non_space, starts, out)
                 : take_whole_numbers<K, false>(p, non_space, starts, out);
  } else {
    return {0, 0};  // not reached: declined above
  }
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
