// Block classification with SSE2, which every x86-64 processor has: sixteen bytes a compare.
#pragma once

#include "staircase/detail/targets.hpp"

#if STAIRCASE_HAVE_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "staircase/detail/block_masks.hpp"

namespace staircase::detail::sse2 {

// A bit a byte of the compare result.
inline std::uint64_t bits_of(__m128i compare) noexcept {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(compare));
}

// Bytes from `lo` to `lo + count - 1`: shifted so that the range starts at -128, one signed
// compare (SSE2 has no unsigned one) takes the range.
inline __m128i bytes_between(__m128i v, char lo, char count) noexcept {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 128)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + count)));
}

struct Classify {
  static BlockMasks masks(const char* p) noexcept {
    BlockMasks m{0, 0, 0};
    __m128i known = _mm_set1_epi8(-1);
    for (std::ptrdiff_t i = 0; i < kBlockBytes / 16; ++i) {
      __m128i v;
      __builtin_memcpy(&v, p + 16 * i, sizeof v);  // an unaligned load
      const __m128i space =
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), bytes_between(v, '\t', 5));
      const __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
      known =
          _mm_and_si128(known, _mm_or_si128(_mm_or_si128(space, minus), bytes_between(v, '0', 10)));
      const auto shift = static_cast<unsigned>(16 * i);
      m.space |= bits_of(space) << shift;
      m.minus |= bits_of(minus) << shift;
    }
    m.other = bits_of(known) ^ 0xFFFF;
    return m;
  }
};

}  // namespace staircase::detail::sse2

#endif  // STAIRCASE_HAVE_SSE2
