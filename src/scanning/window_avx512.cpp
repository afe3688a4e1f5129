#include "scanning/window_avx512.hpp"

#include "reading/kernels/processor.hpp"

#if STAIRCASE_HAVE_AVX512_SCAN
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>

namespace staircase {
inline namespace v3 {
namespace detail::window_avx512 {

#if STAIRCASE_HAVE_AVX512_SCAN
namespace {

// Lanes `kTurn` to 7 of `v` in lanes 0 to 7 - kTurn, and its lanes 0 to kTurn - 1 above them.
// (Here and below the masked forms: the unmasked intrinsics start from an undefined vector,
// which GCC 12 warns of.)
template <int kTurn>
STAIRCASE_TARGET_AVX512_SCAN inline __m512i turned(__m512i v) noexcept {
  return _mm512_maskz_alignr_epi64(0xFF, v, v, kTurn);
}

// Lanes `kShift` to 7 of `v` in lanes 0 to 7 - kShift, and lanes of `fill` above them.
template <int kShift>
STAIRCASE_TARGET_AVX512_SCAN inline __m512i shifted_down(__m512i fill, __m512i v) noexcept {
  return _mm512_maskz_alignr_epi64(0xFF, fill, v, kShift);
}

// Lanes 0 to 7 - kShift of `v` in lanes kShift to 7, and lanes of `fill` below them.
template <int kShift>
STAIRCASE_TARGET_AVX512_SCAN inline __m512i shifted_up(__m512i fill, __m512i v) noexcept {
  return _mm512_maskz_alignr_epi64(0xFF, v, fill, 8 - kShift);
}

// The smaller of each pair of lanes, signed.
STAIRCASE_TARGET_AVX512_SCAN inline __m512i smaller(__m512i a, __m512i b) noexcept {
  return _mm512_maskz_min_epi64(0xFF, a, b);
}

// How far ahead of the block the scan asks for the values: a batch in memory comes in faster.
constexpr std::size_t kPrefetchAhead = 256;

// What a block of eight values tells of itself, without the staircase, each as a mask of lanes.
// A value's match partner is its nearest earlier value that is not larger (a match when the two
// are equal): `matches` are the lanes whose partner is in the block and equal; `minima` those
// that have none there (the prefix minima: each smaller than every lane before it, lane 0
// always), which look for theirs on the staircase; `kept` those that no later lane of the block
// reaches down to (each smaller than every lane after it, lane 7 always): the block's own
// stack, ascending.
struct Lanes {
  unsigned matches = 0;
  unsigned minima = 0;
  unsigned kept = 0;
};

// Takes lane `kLane` of the block as the partner of each later lane it is not larger than: lanes
// are taken in order, so the last taken, the nearest not larger before a lane, stays. The
// lane's value is broadcast from memory, and compared signed as the values are.
template <int kLane>
STAIRCASE_TARGET_AVX512_SCAN inline void take_as_partner(const std::int64_t* block, __m512i values,
                                                         __m512i& partners,
                                                         __mmask8& found) noexcept {
  constexpr auto kLater = static_cast<__mmask8>(0xFEU << kLane);
  // Broadcast by a load, not through a general register.
  const __m128i value = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + kLane));
  const __mmask8 not_larger =
      _mm512_mask_cmple_epi64_mask(kLater, _mm512_maskz_broadcastq_epi64(0xFF, value), values);
  partners = _mm512_mask_broadcastq_epi64(partners, not_larger, value);
  found = _kor_mask8(found, not_larger);
}

STAIRCASE_TARGET_AVX512_SCAN inline Lanes lanes_of(const std::int64_t* block,
                                                   __m512i values) noexcept {
  __m512i partners = values;
  __mmask8 found = 0;
  take_as_partner<0>(block, values, partners, found);
  take_as_partner<1>(block, values, partners, found);
  take_as_partner<2>(block, values, partners, found);
  take_as_partner<3>(block, values, partners, found);
  take_as_partner<4>(block, values, partners, found);
  take_as_partner<5>(block, values, partners, found);
  take_as_partner<6>(block, values, partners, found);
  // The minimum of each lane and those after it, in three steps; a lane is on the block's own
  // stack when it is below the minimum of those after it, and the last lane always is.
  const __m512i none = _mm512_set1_epi64(INT64_MAX);
  __m512i from_here = smaller(values, shifted_down<1>(none, values));
  from_here = smaller(from_here, shifted_down<2>(none, from_here));
  from_here = smaller(from_here, shifted_down<4>(none, from_here));
  const unsigned kept =
      _mm512_cmplt_epi64_mask(values, shifted_down<1>(none, from_here)) | (1U << (kBlock - 1));
  const __mmask8 matches = _mm512_mask_cmpeq_epi64_mask(found, partners, values);
  return {matches, static_cast<unsigned>(_knot_mask8(found)) & 0xFFU, kept};
}

// The same for a block whose values all differ, the common case (no lane has an earlier equal):
// no lane matches in the block, and the prefix minima come from a prefix minimum in three
// steps, as the block's own stack from a suffix minimum.
STAIRCASE_TARGET_AVX512_SCAN inline Lanes distinct_lanes_of(__m512i values) noexcept {
  const __m512i none = _mm512_set1_epi64(INT64_MAX);
  __m512i up_to_here = smaller(values, shifted_up<1>(none, values));
  up_to_here = smaller(up_to_here, shifted_up<2>(none, up_to_here));
  up_to_here = smaller(up_to_here, shifted_up<4>(none, up_to_here));
  const unsigned minima = _mm512_cmplt_epi64_mask(values, shifted_up<1>(none, up_to_here)) | 1U;
  __m512i from_here = smaller(values, shifted_down<1>(none, values));
  from_here = smaller(from_here, shifted_down<2>(none, from_here));
  from_here = smaller(from_here, shifted_down<4>(none, from_here));
  const unsigned kept =
      _mm512_cmplt_epi64_mask(values, shifted_down<1>(none, from_here)) | (1U << (kBlock - 1));
  return {0, minima, kept};
}

// The lanes of `keys` among `minima` that equal some lane of `window`: each pair of lanes is
// compared once, the window turned a lane at a time.
template <int kTurn>
STAIRCASE_TARGET_AVX512_SCAN inline __mmask8 equal_turned(__m512i keys, __m512i window,
                                                          __mmask8 minima) noexcept {
  const __m512i window_turned = turned<kTurn>(window);
  return _mm512_mask_cmpeq_epu64_mask(minima, keys, window_turned);
}

// In mask registers throughout.
STAIRCASE_TARGET_AVX512_SCAN inline unsigned in_window(__m512i keys, __m512i window,
                                                       unsigned minima) noexcept {
  const auto lanes = static_cast<__mmask8>(minima);
  const __mmask8 low = _kor_mask8(
      _kor_mask8(equal_turned<0>(keys, window, lanes), equal_turned<1>(keys, window, lanes)),
      _kor_mask8(equal_turned<2>(keys, window, lanes), equal_turned<3>(keys, window, lanes)));
  const __mmask8 high = _kor_mask8(
      _kor_mask8(equal_turned<4>(keys, window, lanes), equal_turned<5>(keys, window, lanes)),
      _kor_mask8(equal_turned<6>(keys, window, lanes), equal_turned<7>(keys, window, lanes)));
  return _cvtmask8_u32(_kor_mask8(low, high));
}

// The top eight elements after `window`, the top eight, has lost all but its lowest `stays`
// (1 to 8) and `kept`, the block's own stack, holding `pushed` elements in its lowest lanes, has
// gone on: the lanes wanted of `deeper`, the eight elements below the window, then of the
// window, then of the block's stack, each shifted into place by one permutation.
STAIRCASE_TARGET_AVX512_SCAN inline __m512i next_window(__m512i deeper, __m512i window,
                                                        __m512i kept, unsigned stays,
                                                        unsigned pushed) noexcept {
  const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i after_pops =
      _mm512_permutex2var_epi64(deeper, _mm512_add_epi64(lanes, _mm512_set1_epi64(stays)), window);
  return _mm512_permutex2var_epi64(after_pops, _mm512_add_epi64(lanes, _mm512_set1_epi64(pushed)),
                                   kept);
}

// A block whose minimum is below the whole window: every element from the top down to the
// first below the minimum goes, and each prefix minimum matches exactly when it is among them.
// They are compared eight at a time down the stack, which the guards (key 0, below every
// minimum but INT64_MIN's, which the caller takes apart) end. Returns the new top: the highest
// element below the minimum, or a guard.
STAIRCASE_TARGET_AVX512_SCAN inline Key* below_whole_window(Key* top, __m512i keys, __m512i window,
                                                            __m512i minimum, unsigned minima,
                                                            std::int64_t& matches) noexcept {
  unsigned found = in_window(keys, window, minima);
  Key* chunk_top = top - kBlock;
  for (;;) {
    const __m512i chunk = _mm512_loadu_si512(chunk_top - (kBlock - 1));
    found |= in_window(keys, chunk, minima);
    const unsigned stays = _mm512_cmplt_epu64_mask(chunk, minimum);
    if (stays != 0) {
      matches += std::popcount(found);
      return chunk_top - kBlock + std::popcount(stays);
    }
    chunk_top -= kBlock;
  }
}

// The top eight elements are kept in a register from block to block, and every block's own
// stack also goes to memory: a block that loaded its window from there would wait for the
// store just made, which a load of other bounds does not take its bytes from. Only the eight
// below the window are loaded, and the block before never writes those.
STAIRCASE_TARGET_AVX512_SCAN std::int64_t scan_blocks(StackTop& stack, const Key* base,
                                                      const std::int64_t* values,
                                                      std::size_t count) noexcept {
  Key* top = stack.at;
  Key top_key = stack.top_key;
  const __m512i flip = _mm512_set1_epi64(INT64_MIN);
  __m512i window = _mm512_loadu_si512(top - (kBlock - 1));
  std::int64_t matches = 0;
  bool after_rise = false;  // the block before rose: each lane below all after it
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    const std::int64_t* block = values + at;
    // Within the values: near their end, the last again.
    __builtin_prefetch(values + std::min(at + kPrefetchAhead, count - 1));
    const __m512i block_values = _mm512_loadu_si512(block);
    const __m512i keys = _mm512_xor_si512(block_values, flip);
    // A block that rises from above the top, as runs of rising values do, removes and matches
    // nothing: it goes on top whole, and is the next window. Looked for only after a block that
    // rose, so that values in no order pay one branch for it.
    if (after_rise) {
      const __m512i previous = _mm512_maskz_alignr_epi64(0xFF, keys, window, kBlock - 1);
      if (_mm512_cmpgt_epu64_mask(keys, previous) == 0xFF) {
        _mm512_storeu_si512(top + 1, keys);
        top += kBlock;
        window = keys;
        top_key = key(block[kBlock - 1]);
        continue;
      }
    }
    // Each lane's earlier lanes of the same value: only a block with some needs partners.
    const __m512i equal_before = _mm512_conflict_epi64(block_values);
    const bool repeats = _mm512_test_epi64_mask(equal_before, equal_before) != 0;
    const Lanes lanes = repeats ? lanes_of(block, block_values) : distinct_lanes_of(block_values);
    // The block's minimum is its last prefix minimum. Every element above it goes, and each
    // prefix minimum matches exactly when it is on the staircase: nothing of the block before
    // it is smaller. So the top eight elements answer for the whole block when one of them
    // stays. The guards (key 0) are below every minimum but INT64_MIN's, and nothing is below
    // that: such a block, like one that empties the window, goes value by value.
    const auto last_minimum = static_cast<std::size_t>(std::bit_width(lanes.minima) - 1);
    const __m512i minimum = _mm512_xor_si512(
        _mm512_maskz_broadcastq_epi64(
            0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + last_minimum))),
        flip);
    const unsigned below = _mm512_cmplt_epu64_mask(window, minimum);
    if (below == 0) [[unlikely]] {
      if (key(block[last_minimum]) == 0) [[unlikely]] {
        StackTop slow{top, top_key};
        for (std::ptrdiff_t i = 0; i < kBlock; ++i) {
          matches += static_cast<std::int64_t>(slow.step(base, key(block[i])));
        }
        top = slow.at;
        top_key = slow.top_key;
      } else {
        matches += std::popcount(lanes.matches);
        top = below_whole_window(top, keys, window, minimum, lanes.minima, matches);
        const auto pushed = static_cast<unsigned>(std::popcount(lanes.kept));
        _mm512_storeu_si512(top + 1,
                            _mm512_maskz_compress_epi64(static_cast<__mmask8>(lanes.kept), keys));
        top += pushed;
        top_key = key(block[kBlock - 1]);
      }
      window = _mm512_loadu_si512(top - (kBlock - 1));
      continue;
    }
    const __m512i deeper = _mm512_loadu_si512(top - (2 * kBlock - 1));
    matches += std::popcount(lanes.matches) + std::popcount(in_window(keys, window, lanes.minima));
    const auto stays = static_cast<unsigned>(std::popcount(below));
    const auto pushed = static_cast<unsigned>(std::popcount(lanes.kept));
    after_rise = lanes.kept == 0xFFU;
    const __m512i kept = _mm512_maskz_compress_epi64(static_cast<__mmask8>(lanes.kept), keys);
    top += static_cast<std::ptrdiff_t>(stays) - kBlock;
    _mm512_storeu_si512(top + 1, kept);
    top += pushed;
    window = next_window(deeper, window, kept, stays, pushed);
    top_key = key(block[kBlock - 1]);
  }
  StackTop rest{top, top_key};
  for (; at < count; ++at) matches += static_cast<std::int64_t>(rest.step(base, key(values[at])));
  stack = rest;
  return matches;
}

bool processor_has_all() noexcept {
  __builtin_cpu_init();
  bool has_all = true;
  STAIRCASE_AVX512_SCAN_FEATURES(STAIRCASE_KEEP_IF_PROCESSOR_HAS)
  return has_all && system_saves(Registers::zmm);
}

}  // namespace

bool processor_runs() noexcept {
  static const bool runs = processor_has_all();
  return runs;
}

std::int64_t scan(StackTop& top, const Key* base, std::span<const std::int64_t> values) noexcept {
  return scan_blocks(top, base, values.data(), values.size());
}

#else

bool processor_runs() noexcept { return false; }

// Never called in such a build; the plain scan, so that it would still count right.
std::int64_t scan(StackTop& top, const Key* base, std::span<const std::int64_t> values) noexcept {
  std::int64_t matches = 0;
  for (const std::int64_t value : values) {
    matches += static_cast<std::int64_t>(top.step(base, key(value)));
  }
  return matches;
}

#endif

}  // namespace detail::window_avx512
}  // namespace v3
}  // namespace staircase
