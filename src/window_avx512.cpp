#include "staircase/detail/scan/window_avx512.hpp"

#if STAIRCASE_HAVE_AVX512_SCAN
#include <immintrin.h>
#endif

#include <bit>

namespace staircase::detail::window_avx512 {

#if STAIRCASE_HAVE_AVX512_SCAN
namespace {

// Lanes `turn` to 7 of `v` in lanes 0 to 7 - turn, and its lanes 0 to turn - 1 above them. (The
// unmasked intrinsic starts from an undefined vector, which GCC 12 warns of.)
template <int kTurn>
STAIRCASE_TARGET_AVX512_SCAN inline __m512i turned(__m512i v) noexcept {
  return _mm512_maskz_alignr_epi64(0xFF, v, v, kTurn);
}

// How far ahead of the block the scan asks for the values: a batch in memory comes in faster.
constexpr std::size_t kPrefetchAhead = 256;

// What a block of eight keys tells of itself, without the staircase, each as a mask of lanes.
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

// Compares each lane with the one `kDistance` lanes before it. Lanes are tried nearest first:
// the first not larger than a lane is its partner.
template <int kDistance>
STAIRCASE_TARGET_AVX512_SCAN inline void compare_at(__m512i keys, unsigned& found,
                                                    unsigned& matches, unsigned& reached) noexcept {
  // Lane i holds lane i - kDistance; the lanes below kDistance have none and are left out.
  const __m512i earlier = turned<8 - kDistance>(keys);
  constexpr auto kHasEarlier = static_cast<__mmask8>(0xFFU << kDistance);
  const unsigned not_larger = _mm512_mask_cmple_epu64_mask(kHasEarlier, earlier, keys);
  const unsigned not_smaller = _mm512_mask_cmpge_epu64_mask(kHasEarlier, earlier, keys);
  matches |= not_larger & not_smaller & ~found;
  found |= not_larger;
  reached |= not_smaller >> kDistance;  // the earlier lane, reached down to from a later one
}

STAIRCASE_TARGET_AVX512_SCAN inline Lanes lanes_of(__m512i keys) noexcept {
  unsigned found = 0;
  unsigned matches = 0;
  unsigned reached = 0;
  compare_at<1>(keys, found, matches, reached);
  compare_at<2>(keys, found, matches, reached);
  compare_at<3>(keys, found, matches, reached);
  compare_at<4>(keys, found, matches, reached);
  compare_at<5>(keys, found, matches, reached);
  compare_at<6>(keys, found, matches, reached);
  compare_at<7>(keys, found, matches, reached);
  return {matches, ~found & 0xFFU, ~reached & 0xFFU};
}

// The lanes of `keys` among `minima` that equal some lane of `window`: each pair of lanes is
// compared once, the window turned a lane at a time.
template <int kTurn>
STAIRCASE_TARGET_AVX512_SCAN inline unsigned equal_turned(__m512i keys, __m512i window,
                                                          unsigned minima) noexcept {
  const __m512i window_turned = turned<kTurn>(window);
  return _mm512_mask_cmpeq_epu64_mask(static_cast<__mmask8>(minima), keys, window_turned);
}

STAIRCASE_TARGET_AVX512_SCAN inline unsigned in_window(__m512i keys, __m512i window,
                                                       unsigned minima) noexcept {
  return equal_turned<0>(keys, window, minima) | equal_turned<1>(keys, window, minima) |
         equal_turned<2>(keys, window, minima) | equal_turned<3>(keys, window, minima) |
         equal_turned<4>(keys, window, minima) | equal_turned<5>(keys, window, minima) |
         equal_turned<6>(keys, window, minima) | equal_turned<7>(keys, window, minima);
}

STAIRCASE_TARGET_AVX512_SCAN std::int64_t scan_blocks(StackTop& stack, const Key* base,
                                                      const std::int64_t* values,
                                                      std::size_t count) noexcept {
  Key* top = stack.at;
  Key top_key = stack.top_key;
  const __m512i flip = _mm512_set1_epi64(INT64_MIN);
  std::int64_t matches = 0;
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    const std::int64_t* block = values + at;
    // As an address only: it may lie past the values, where a prefetch does no harm.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(block) +
                                               kPrefetchAhead * sizeof(std::int64_t)),
                 _MM_HINT_T0);
    const __m512i keys = _mm512_xor_si512(_mm512_loadu_si512(block), flip);
    const Lanes lanes = lanes_of(keys);
    // The block's minimum is its last prefix minimum. Every element above it goes, and each
    // prefix minimum matches exactly when it is on the staircase: nothing of the block before
    // it is smaller. So the top eight elements answer for the whole block when one of them
    // stays, and the guards (key 0) are below every minimum but INT64_MIN's.
    const Key minimum = key(block[std::bit_width(lanes.minima) - 1]);
    const __m512i window = _mm512_loadu_si512(top - (kBlock - 1));
    const unsigned below =
        _mm512_cmplt_epu64_mask(window, _mm512_set1_epi64(static_cast<std::int64_t>(minimum)));
    if (below == 0 || minimum == 0) [[unlikely]] {
      StackTop slow{top, top_key};
      for (std::ptrdiff_t i = 0; i < kBlock; ++i) {
        matches += static_cast<std::int64_t>(slow.step(base, key(block[i])));
      }
      top = slow.at;
      top_key = slow.top_key;
      continue;
    }
    matches += std::popcount(lanes.matches) + std::popcount(in_window(keys, window, lanes.minima));
    top += std::popcount(below) - kBlock;
    _mm512_storeu_si512(top + 1,
                        _mm512_maskz_compress_epi64(static_cast<__mmask8>(lanes.kept), keys));
    top += std::popcount(lanes.kept);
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
  return has_all;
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

}  // namespace staircase::detail::window_avx512
