// The tier for long numbers, for kernels that convert a whole number at once: the edges of the
// tokens of several blocks are listed first, a mask a block, and then each token is converted
// whole. No token waits for the one before, a token may cross from one block into the next,
// and no step branches on a token's length or sign.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "reading/bits.hpp"
#include "reading/block_masks.hpp"
#include "reading/digits.hpp"
#include "reading/kernels/kernel_concepts.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// The most blocks one take of listed numbers looks at, and the most tokens it can take.
inline constexpr std::size_t kListedBlocks = 8;
inline constexpr std::size_t kMaxListedTokens = kListedBlocks * kBlockBytes / 2;

// The edges of the tokens: the offset, from the first block's start, of every byte that
// differs from the byte before it in being white space or not. They alternate: where a token
// starts, then the white space just after it.
struct EdgeList {
  // Offsets are written eight at a time, so up to seven entries past the last may be written.
  static constexpr std::size_t kSlack = 8;
  std::uint32_t offsets[2 * kMaxListedTokens + kSlack];
  std::size_t size = 0;

  // Appends the offsets of the set bits of `bits`, each plus `base`: eight without a branch
  // each, which is all that most blocks have, and eight more as often as needed.
  void append(std::uint64_t bits, std::uint32_t base) noexcept {
    const std::size_t count = count_bits(bits);
    std::uint32_t* out = offsets + size;
    size += count;
    for (std::size_t written = 0;;) {
      for (int i = 0; i < 8; ++i) {
        // The last byte's bit only counts once the others are gone, where the offset goes to
        // the slack: so countr_zero needs no test for 0.
        out[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits | kLastByte));
        bits &= bits - 1;
      }
      written += 8;
      if (written >= count) [[likely]]
        break;
      out += 8;
    }
  }
};

// The most bytes of the first `count` tokens listed.
inline std::uint32_t longest_token(const EdgeList& edges, std::size_t count) noexcept {
  std::uint32_t longest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    longest = std::max(longest, edges.offsets[2 * i + 1] - edges.offsets[2 * i]);
  }
  return longest;
}

// Tokens of at most this many bytes are converted two at a time by a PairingKernel. Such a
// token has at most 16 digits, so its value is in range whatever its sign: nothing to check.
inline constexpr std::uint32_t kMaxPairedBytes = 16;

// A listed token: where its digits end, how many there are, and its sign.
struct ListedToken {
  const char* end;
  unsigned length;  // at least 1
  bool negative;
};

inline ListedToken listed_token(const char* p, const EdgeList& edges, std::size_t i) noexcept {
  const std::uint32_t from = edges.offsets[2 * i];
  const std::uint32_t to = edges.offsets[2 * i + 1];
  const bool negative = p[from] == '-';
  return {p + to, to - from - static_cast<unsigned>(negative), negative};
}

// The first `count` tokens listed, each an optional '-' and digits, kMaxPairedBytes at most,
// converted two at a time; an odd count converts the last one twice.
template <PairingKernel K>
BlockTake take_short_pairs(const char* p, const EdgeList& edges, std::size_t count,
                           std::int64_t* out) noexcept {
  for (std::size_t i = 0; i < count; i += 2) {
    const std::size_t j = i + 1 < count ? i + 1 : i;
    const ListedToken a = listed_token(p, edges, i);
    const ListedToken b = listed_token(p, edges, j);
    const NumberPair magnitudes = K::values_of_short_pair(a.end, a.length, b.end, b.length);
    out[i] = with_sign(a.negative, magnitudes.first);
    out[j] = with_sign(b.negative, magnitudes.second);
  }
  return {count, edges.offsets[2 * count - 1]};
}

// Takes up to `room` (at least 1) numbers, and at most kMaxListedTokens, from the `blocks` (1
// to kListedBlocks) blocks at `p`, the first of which has the masks `first`, with their bytes and
// 32 more in view and kBlockBehind before them readable. Every token must be an optional '-' and 1
// to 19 digits whose value is in range: otherwise the take is declined, and nothing taken. `p`
// stands at no token's middle (see take_block). A token that touches the last block's end may go
// on: it is left for the next take.
//
// The checks are folded into running values, tested once at the end: the bytes of the wrong
// kind, the longest run of digits, and the largest magnitude against its sign's limit. Where no
// token is longer than kMaxPairedBytes, a PairingKernel converts them two at a time instead,
// with no range to check: numbers of 9 to 16 digits cost less than those of 17 to 19. The
// caller clears `may_pair` where it knows of a longer token (a run of 17 digits in the first
// block), which spares inputs of long numbers the look at the lengths.
template <WholeNumberKernel K>
BlockTake take_listed_numbers(const char* p, BlockMasks first, std::size_t blocks, std::size_t room,
                              std::int64_t* out, bool may_pair = true) noexcept {
  EdgeList edges;
  std::uint64_t unsound = 0;       // bytes of another kind; signs that start no number
  std::uint64_t in_token = 0;      // 1 when the byte before the block is no white space
  std::uint64_t minus_before = 0;  // 1 when the byte before the block is a '-'
  BlockMasks m = first;
  for (std::size_t b = 0;;) {
    const std::uint64_t non_space = ~m.space;
    const std::uint64_t after_non_space = (non_space << 1) | in_token;
    // A '-' must start a token, and a digit must follow it: white space may not, and another
    // '-' would start no token.
    const std::uint64_t after_minus = (m.minus << 1) | minus_before;
    unsound |= m.other | (m.minus & after_non_space) | (after_minus & m.space);
    const std::uint64_t edge_bits = non_space ^ after_non_space;
    const auto base = static_cast<std::uint32_t>(b * kBlockBytes);
    if constexpr (EdgeListingKernel<K>) {
      edges.size += K::list_offsets(edge_bits, base, edges.offsets + edges.size);
    } else {
      edges.append(edge_bits, base);
    }
    in_token = non_space >> 63;
    minus_before = m.minus >> 63;
    if (++b == blocks) break;
    m = K::masks(p + b * kBlockBytes);
  }
  const std::size_t count = std::min(edges.size / 2, room);
  if (unsound != 0 || count == 0) return {0, 0};
  if constexpr (PairingKernel<K>) {
    if (may_pair && longest_token(edges, count) <= kMaxPairedBytes) {
      return take_short_pairs<K>(p, edges, count, out);
    }
  }

  if constexpr (ListConvertingKernel<K>) {
    if (!K::values_of_listed(p, edges.offsets, count, out)) return {0, 0};
    return {count, edges.offsets[2 * count - 1]};
  }
  unsigned longest = 0;
  // The largest magnitude_plus_one_if_positive: above kMagnitudeOfInt64Min exactly when a
  // number is out of range.
  std::uint64_t highest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ListedToken t = listed_token(p, edges, i);
    const std::uint64_t magnitude = K::value_of_number(t.end, t.length);
    longest = std::max(longest, t.length);
    highest = std::max(highest, magnitude_plus_one_if_positive(t.negative, magnitude));
    out[i] = with_sign(t.negative, magnitude);
  }
  if (longest > kMaxWholeDigits || highest > kMagnitudeOfInt64Min) return {0, 0};
  return {count, edges.offsets[2 * count - 1]};
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
