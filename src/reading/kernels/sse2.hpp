// The SSE2 block kernel, for every x86-64 processor: a block's masks sixteen bytes a compare, and
// long runs converted, up to 16 digits at once in three multiply-add steps.
#pragma once

#include "reading/kernels/targets.hpp"

#if STAIRCASE_HAVE_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reading/block_masks.hpp"
#include "reading/kernels/kernel_concepts.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {
namespace detail::sse2 {

// A bit a byte of the compare result.
inline std::uint64_t bits_of(__m128i compare) noexcept {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(compare));
}

// Bytes from `lo` to `hi`: shifted so that the range starts at -128, one signed compare (SSE2
// has no unsigned one) takes the range.
inline __m128i bytes_between(__m128i v, char lo, char hi) noexcept {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 128)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo + 1))));
}

// Every x86-64 processor has SSE2: no check at run time.
struct Sse2Kernel : BaselineTarget {
  static constexpr Kernel kKernel = Kernel::sse2;
  static constexpr const char* kName = "sse2";

  static BlockMasks masks(const char* p) noexcept {
    BlockMasks m{0, 0, 0};
    __m128i known = _mm_set1_epi8(-1);
    for (std::ptrdiff_t i = 0; i < kBlockBytes / 16; ++i) {
      __m128i v;
      std::memcpy(&v, p + 16 * i, sizeof v);  // an unaligned load
      const __m128i space =
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), bytes_between(v, '\t', '\r'));
      const __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
      known = _mm_and_si128(known,
                            _mm_or_si128(_mm_or_si128(space, minus), bytes_between(v, '0', '9')));
      const auto shift = static_cast<unsigned>(16 * i);
      m.space |= bits_of(space) << shift;
      m.minus |= bits_of(minus) << shift;
    }
    m.other = bits_of(known) ^ 0xFFFF;
    return m;
  }

  // LongRunKernel's value_of_last_digits, without a branch on the length: the 16 bytes before
  // `end` are loaded and those before the first digit cleared; then pairs of digits, fours and
  // eights are joined by multiply-adds, the earlier byte the more significant each time.
  static std::uint64_t value_of_last_digits(const char* end, unsigned length) noexcept {
    __m128i v;
    std::memcpy(&v, end - 16, sizeof v);
    static_assert(sizeof v <= kBlockBehind, "the tiers keep the 16 bytes before a number readable");
    const __m128i place = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i keep = _mm_cmpgt_epi8(place, _mm_set1_epi8(static_cast<char>(15 - length)));
    const __m128i digits = _mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')), keep);
    // SSE2 multiplies no bytes: each 16-bit lane holds two digits, the earlier in its low byte.
    const __m128i earlier = _mm_and_si128(digits, _mm_set1_epi16(0x00FF));
    const __m128i pairs =
        _mm_add_epi16(_mm_mullo_epi16(earlier, _mm_set1_epi16(10)), _mm_srli_epi16(digits, 8));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001'0064));    // 100, 1
    const __m128i packed = _mm_packs_epi32(fours, fours);                        // each < 10^4
    const __m128i eights = _mm_madd_epi16(packed, _mm_set1_epi32(0x0001'2710));  // 10^4, 1
    std::uint64_t both;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&both), eights);
    return (both & 0xFFFF'FFFF) * 100'000'000 + (both >> 32);
  }
};

static_assert(LongRunKernel<Sse2Kernel> && !WholeNumberKernel<Sse2Kernel>);

}  // namespace detail::sse2
}  // namespace v3
}  // namespace staircase

#endif  // STAIRCASE_HAVE_SSE2
