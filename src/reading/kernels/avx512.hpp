// The AVX-512 block kernel, chosen at run time: a block's masks from one 64-byte load, a compare
// each, and a whole number of up to 19 digits converted at once as the AVX2 kernel does, its
// digits kept by a mask register instead of a table. Every function here carries the AVX-512
// target and is reached from code that carries it too (its reading loops, in its unit
// avx512.cpp, and run()), or from tests.
#pragma once

#include "reading/kernels/targets.hpp"

#if STAIRCASE_HAVE_AVX512

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "reading/block_masks.hpp"
#include "reading/digits.hpp"
#include "reading/kernels/kernel_concepts.hpp"
#include "reading/kernels/processor.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {
namespace detail::avx512 {

STAIRCASE_TARGET_AVX512 inline __m256i load32(const void* p) noexcept {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The bit of each of the last `length` (0 to 32) of 32 bytes.
STAIRCASE_TARGET_AVX512 inline __mmask32 last_bytes(unsigned length) noexcept {
  return static_cast<__mmask32>(std::uint64_t{0xFFFF'FFFF} << (32 - length));
}

// Bytes from `lo` to `hi`: what lies below `lo` wraps to the top, so one unsigned compare takes
// the range.
STAIRCASE_TARGET_AVX512 inline __mmask64 bytes_between(__m512i v, char lo, char hi) noexcept {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(lo)),
                                _mm512_set1_epi8(static_cast<char>(hi - lo)));
}

// The digits of `text` kept by `keep` (digit bytes, the earlier the more significant; the others
// become 0), joined by multiply-adds into pairs, fours and eights: in each 128-bit lane, 32-bit
// element 0 holds the value of its first eight bytes and element 1 that of its last eight.
STAIRCASE_TARGET_AVX512 inline __m256i eights_of(__m256i text, __mmask32 keep) noexcept {
  const __m256i digits = _mm256_maskz_sub_epi8(keep, text, _mm256_set1_epi8('0'));
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));   // 10, 1
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001'0064));  // 100, 1
  const __m256i packed = _mm256_packus_epi32(fours, fours);          // each < 10^4, in each half
  return _mm256_madd_epi16(packed, _mm256_set1_epi32(0x0001'2710));  // 10^4, 1
}

// Masks of every byte and every 64-bit lane. The unmasked forms of some instructions take an
// undefined source that GCC 12 warns of as maybe uninitialized: they are written as the
// zero-masked forms under these.
inline constexpr __mmask64 kAllBytes = ~__mmask64{0};
inline constexpr __mmask8 kAllLanes = 0xFF;
inline constexpr __mmask16 kAllWords = 0xFFFF;  // of sixteen 32-bit lanes

STAIRCASE_TARGET_AVX512 inline __m512i ascii_zeros() noexcept { return _mm512_set1_epi8('0'); }

// The bytes 0 to 63 in order.
STAIRCASE_TARGET_AVX512 inline __m512i in_order() noexcept {
  return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                         44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                         25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                         5, 4, 3, 2, 1, 0);
}

// Bytes `at` to `at` + 15 of `v` as the low bytes in order (past byte 63 the places wrap round
// to its start: callers store only the bytes that hold something).
STAIRCASE_TARGET_AVX512 inline __m128i sixteen_bytes_from(__m512i v, unsigned at) noexcept {
  const __m512i from_at = _mm512_add_epi8(_mm512_set1_epi8(static_cast<char>(at)), in_order());
  return _mm512_maskz_extracti32x4_epi32(0xF, _mm512_maskz_permutexvar_epi8(kAllBytes, from_at, v),
                                         0);
}

// Each byte, the number of its 64-bit lane (0 to 7).
STAIRCASE_TARGET_AVX512 inline __m512i lane_of_byte() noexcept {
  return _mm512_set_epi64(0x0707'0707'0707'0707, 0x0606'0606'0606'0606, 0x0505'0505'0505'0505,
                          0x0404'0404'0404'0404, 0x0303'0303'0303'0303, 0x0202'0202'0202'0202,
                          0x0101'0101'0101'0101, 0);
}

// Each byte, its place in its 64-bit lane less 7: -7 for the first, 0 for the last.
STAIRCASE_TARGET_AVX512 inline __m512i place_from_end() noexcept {
  return _mm512_set1_epi64(static_cast<std::int64_t>(0x00FF'FEFD'FCFB'FAF9));
}

// The first `count` (8 or more: all) of eight 64-bit lanes.
STAIRCASE_TARGET_AVX512 inline __mmask8 first_lanes(unsigned count) noexcept {
  return static_cast<__mmask8>(_bzhi_u32(0xFF, count));
}

STAIRCASE_TARGET_AVX512 inline __m512i hundred_millions() noexcept {
  return _mm512_set1_epi64(100'000'000);
}

// The 32 bytes before `end` in the low half of a register, those before `other_end` in the high.
STAIRCASE_TARGET_AVX512 inline __m512i two_texts(const char* end, const char* other_end) noexcept {
  return _mm512_maskz_inserti64x4(kAllLanes, _mm512_maskz_loadu_epi64(0xF, end - 32),
                                  load32(other_end - 32), 1);
}

// Two listed tokens in the halves of a register, for values_of_listed: the 32 bytes before each
// end, which of them are its digits, which token is negative (bit 0: the low half's) and
// whether one has more than 19 digits (not 0 when so).
struct TokenPair {
  __m512i text;
  __mmask64 digits;
  unsigned negative;
  std::uint64_t too_long;
};

// The bits of the last `bytes` (1 or more; 32 or more: all) of 32 bytes.
STAIRCASE_TARGET_AVX512 inline std::uint64_t last_of_32(std::uint32_t bytes) noexcept {
  return (std::uint64_t{0xFFFF'FFFF} << (32 - std::min(bytes, 32U))) & 0xFFFF'FFFF;
}

// Tokens i and i + 1 of the `count` listed (the last one again where i + 1 or i is past it).
STAIRCASE_TARGET_AVX512 inline TokenPair token_pair(const char* p, const std::uint32_t* offsets,
                                                    std::size_t count, std::size_t i) noexcept {
  const std::size_t a = std::min(i, count - 1);
  const std::size_t b = std::min(i + 1, count - 1);
  const std::uint32_t bytes_a = offsets[2 * a + 1] - offsets[2 * a];
  const std::uint32_t bytes_b = offsets[2 * b + 1] - offsets[2 * b];
  const __m512i text = two_texts(p + offsets[2 * a + 1], p + offsets[2 * b + 1]);
  const std::uint64_t span = last_of_32(bytes_a) | (last_of_32(bytes_b) << 32);
  const std::uint64_t minus = _mm512_mask_cmpeq_epi8_mask(span, text, _mm512_set1_epi8('-'));
  const unsigned negative_a = static_cast<std::uint32_t>(minus) != 0 ? 1 : 0;
  const unsigned negative_b = (minus >> 32) != 0 ? 1 : 0;
  const std::uint64_t too_long =
      static_cast<std::uint64_t>(bytes_a - negative_a > kMaxWholeDigits) |
      static_cast<std::uint64_t>(bytes_b - negative_b > kMaxWholeDigits);
  return {text, span & ~minus, negative_a | (negative_b << 1), too_long};
}

// The digits of `text` kept by `keep`, joined into eights as eights_of does, in each 128-bit lane.
STAIRCASE_TARGET_AVX512 inline __m512i eights_of_halves(__m512i text, __mmask64 keep) noexcept {
  const __m512i digits = _mm512_maskz_sub_epi8(keep, text, ascii_zeros());
  const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));   // 10, 1
  const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x0001'0064));  // 100, 1
  const __m512i packed = _mm512_packus_epi32(fours, fours);
  return _mm512_madd_epi16(packed, _mm512_set1_epi32(0x0001'2710));  // 10^4, 1
}

struct Avx512Kernel {
  static constexpr Kernel kKernel = Kernel::avx512;
  static constexpr const char* kName = "avx512";
  static constexpr const char* kFeatures = STAIRCASE_AVX512_FEATURES(STAIRCASE_FEATURE_NAME);

  static bool processor_runs() noexcept {
    __builtin_cpu_init();
    bool has_all = true;
    STAIRCASE_AVX512_FEATURES(STAIRCASE_KEEP_IF_PROCESSOR_HAS)
    return has_all && system_saves(Registers::zmm);
  }

  // The reading loop with a sink that is not the library's (ReaderAccess::read_with_kernel),
  // and all it calls inline, compiled for AVX-512.
  template <class Loop>
  STAIRCASE_TARGET_AVX512 __attribute__((flatten)) static auto run(Loop loop) {
    return loop();
  }

  STAIRCASE_TARGET_AVX512 static BlockMasks masks(const char* p) noexcept {
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 space =
        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) | bytes_between(v, '\t', '\r');
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('-'));
    const __mmask64 digit = bytes_between(v, '0', '9');
    return {space, minus, ~(space | minus | digit)};
  }

  // The tokens of a block of single digits (ShortBlockKernel), each the byte at its start: the
  // bytes at `starts` compressed together, less '0', widened eight at a time.
  STAIRCASE_TARGET_AVX512 static BlockTake take_single_digits(const char* p, std::uint64_t starts,
                                                              std::int64_t* out) noexcept {
    starts &= ~kLastByte;
    if (starts == 0) return {0, 0};
    const __m512i digits =
        _mm512_maskz_compress_epi8(starts, _mm512_sub_epi8(_mm512_loadu_si512(p), ascii_zeros()));
    const auto count = static_cast<unsigned>(_mm_popcnt_u64(starts));
    for (unsigned i = 0; i < count; i += 8) {
      const __m128i eight = sixteen_bytes_from(digits, i);
      _mm512_mask_storeu_epi64(out + i, first_lanes(count - i),
                               _mm512_maskz_cvtepu8_epi64(kAllLanes, eight));
    }
    return {count, static_cast<std::size_t>(std::bit_width(starts))};
  }

  // The numbers of a block, each an optional '-' and 1 to 8 digits that end inside it
  // (ShortBlockKernel), eight at a time: each token's start and last byte compressed from
  // `starts` and the ends of `non_space`; each token gathered right-aligned into a 64-bit lane
  // (vpermb), the bytes before its first digit cleared, and converted by multiply-adds. The
  // sign is the byte at its start.
  STAIRCASE_TARGET_AVX512 static BlockTake take_short_numbers(const char* p,
                                                              std::uint64_t non_space,
                                                              std::uint64_t starts,
                                                              std::int64_t* out) noexcept {
    const std::uint64_t ends = non_space & ~(non_space >> 1) & ~kLastByte;
    const auto whole =
        static_cast<unsigned>(std::min(_mm_popcnt_u64(starts), _mm_popcnt_u64(ends)));
    if (whole == 0) return {0, 0};
    // Nine or ten tokens (numbers of five or six digits) would take a second round of eight for
    // one or two: the block takes eight, and the next block starts at the ninth.
    const unsigned count = whole <= 10 ? std::min(whole, 8U) : whole;
    const __m512i block = _mm512_loadu_si512(p);
    const __m512i first_bytes = _mm512_maskz_compress_epi8(starts, in_order());
    const __m512i last_bytes = _mm512_maskz_compress_epi8(ends, in_order());
    for (unsigned i = 0; i < count; i += 8) {
      const __m512i token = _mm512_add_epi8(_mm512_set1_epi8(static_cast<char>(i)), lane_of_byte());
      const __m512i first = _mm512_maskz_permutexvar_epi8(kAllBytes, token, first_bytes);
      const __m512i at = _mm512_add_epi8(
          _mm512_maskz_permutexvar_epi8(kAllBytes, token, last_bytes), place_from_end());
      const __m512i first_char = _mm512_maskz_permutexvar_epi8(kAllBytes, first, block);
      const __mmask64 minus = _mm512_cmpeq_epi8_mask(first_char, _mm512_set1_epi8('-'));
      const __m512i first_digit = _mm512_mask_add_epi8(first, minus, first, _mm512_set1_epi8(1));
      const __mmask64 keep = _mm512_cmpge_epi8_mask(at, first_digit);
      const __m512i digits = _mm512_maskz_sub_epi8(
          keep, _mm512_maskz_permutexvar_epi8(kAllBytes, at, block), ascii_zeros());
      const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));   // 10, 1
      const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x0001'0064));  // 100, 1
      const __m512i magnitudes =
          _mm512_add_epi64(_mm512_maskz_mul_epu32(kAllLanes, fours, _mm512_set1_epi64(10'000)),
                           _mm512_maskz_srli_epi64(kAllLanes, fours, 32));
      const __mmask8 negative = _mm512_cmpeq_epi64_mask(first_char, _mm512_set1_epi8('-'));
      const __m512i values =
          _mm512_mask_sub_epi64(magnitudes, negative, _mm512_setzero_si512(), magnitudes);
      _mm512_mask_storeu_epi64(out + i, first_lanes(count - i), values);
    }
    const std::uint64_t last_end = _pdep_u64(std::uint64_t{1} << (count - 1), ends);
    return {count, static_cast<std::size_t>(_tzcnt_u64(last_end)) + 1};
  }

  // Writes the offset of every set bit of `bits`, each plus `base`, to `out`, lowest first, and
  // gives their number (EdgeListingKernel): the bits' places compressed together and widened
  // sixteen at a time; nothing is written past the last.
  STAIRCASE_TARGET_AVX512 static std::size_t list_offsets(std::uint64_t bits, std::uint32_t base,
                                                          std::uint32_t* out) noexcept {
    const __m512i places = _mm512_maskz_compress_epi8(bits, in_order());
    const auto count = static_cast<unsigned>(_mm_popcnt_u64(bits));
    for (unsigned i = 0; i < count; i += 16) {
      const __m128i sixteen = _mm512_maskz_extracti32x4_epi32(
          0xF,
          _mm512_maskz_permutexvar_epi8(
              kAllBytes, _mm512_add_epi8(_mm512_set1_epi8(static_cast<char>(i)), in_order()),
              places),
          0);
      const __m512i offsets = _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(kAllWords, sixteen),
                                               _mm512_set1_epi32(static_cast<int>(base)));
      _mm512_mask_storeu_epi32(out + i, static_cast<__mmask16>(_bzhi_u32(0xFFFF, count - i)),
                               offsets);
    }
    return count;
  }

  // The values of the first `count` listed tokens (ListConvertingKernel), each an optional '-' and
  // 1 to 19 digits, four at a time: token k's `offsets[2k]` (its start) and `offsets[2k + 1]`
  // (its end) from `p`. Each token's 32 bytes before its end go to a 256-bit half, two tokens
  // to a register; its bytes before its start and its '-' are cleared, the digits joined by
  // multiply-adds into eights, and the eights of four tokens by powers of ten. False, with some
  // values written, when a token has more than 19 digits or its value is out of range. Reads
  // the 32 bytes before each end.
  STAIRCASE_TARGET_AVX512 static bool values_of_listed(const char* p, const std::uint32_t* offsets,
                                                       std::size_t count,
                                                       std::int64_t* out) noexcept {
    static_assert(32 <= kBlockBehind, "the tiers keep the 32 bytes before a number readable");
    std::uint64_t too_long = 0;
    __mmask8 out_of_range = 0;
    for (std::size_t i = 0; i < count; i += 4) {
      TokenPair first = token_pair(p, offsets, count, i);
      TokenPair second = token_pair(p, offsets, count, i + 2);
      too_long |= first.too_long | second.too_long;
      // 64-bit lanes 0 and 4 of each pair's eights: the first 16 digits' part of each; lanes 2
      // and 6: the last 16's.
      const __m512i eights_a = eights_of_halves(first.text, first.digits);
      const __m512i eights_b = eights_of_halves(second.text, second.digits);
      const __m512i sixteens = _mm512_permutex2var_epi64(
          _mm512_add_epi64(_mm512_maskz_mul_epu32(kAllLanes, eights_a, hundred_millions()),
                           _mm512_maskz_srli_epi64(kAllLanes, eights_a, 32)),
          _mm512_set_epi64(14, 10, 6, 2, 12, 8, 4, 0),
          _mm512_add_epi64(_mm512_maskz_mul_epu32(kAllLanes, eights_b, hundred_millions()),
                           _mm512_maskz_srli_epi64(kAllLanes, eights_b, 32)));
      const __m512i weighted = _mm512_mullo_epi64(
          sixteens, _mm512_set_epi64(1, 1, 1, 1, static_cast<std::int64_t>(kPow10To16),
                                     static_cast<std::int64_t>(kPow10To16),
                                     static_cast<std::int64_t>(kPow10To16),
                                     static_cast<std::int64_t>(kPow10To16)));
      const __m256i magnitudes =
          _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, weighted, 0),
                           _mm512_maskz_extracti64x4_epi64(0xF, weighted, 1));
      const auto negative = static_cast<__mmask8>(first.negative | (second.negative << 2));
      const __m256i limit =
          _mm256_mask_add_epi64(_mm256_set1_epi64x(INT64_MAX), negative,
                                _mm256_set1_epi64x(INT64_MAX), _mm256_set1_epi64x(1));
      out_of_range |= _mm256_cmpgt_epu64_mask(magnitudes, limit);
      const __m256i values =
          _mm256_mask_sub_epi64(magnitudes, negative, _mm256_setzero_si256(), magnitudes);
      _mm256_mask_storeu_epi64(out + i, first_lanes(static_cast<unsigned>(count - i)), values);
    }
    return too_long == 0 && out_of_range == 0;
  }

  // The value of the `length` (1 to 19; a longer run gives some number) digits that end just
  // before `end` (WholeNumberKernel), without a branch on the length: the 32 bytes before `end`,
  // those before the first digit cleared, joined into eights and the last three eights by
  // powers of ten. Reads the 32 bytes before `end`.
  STAIRCASE_TARGET_AVX512 static std::uint64_t value_of_number(const char* end,
                                                               unsigned length) noexcept {
    static_assert(32 <= kBlockBehind, "the tiers keep the 32 bytes before a number readable");
    const __m256i eights = eights_of(load32(end - 32), last_bytes(std::min(length, 32U)));
    const auto third = static_cast<std::uint32_t>(
        _mm_extract_epi32(_mm256_castsi256_si128(eights), 1));  // bytes 8 to 15
    const auto last_two = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm256_extracti128_si256(eights, 1)));  // bytes 16 to 31
    return std::uint64_t{third} * kPow10To16 + (last_two & 0xFFFF'FFFF) * 100'000'000 +
           (last_two >> 32);
  }

  // The values of two numbers of 1 to 16 digits at once, a 128-bit lane each (PairingKernel),
  // as the AVX2 kernel converts them. Reads the 16 bytes before each end.
  STAIRCASE_TARGET_AVX512 static NumberPair values_of_short_pair(const char* end_a,
                                                                 unsigned length_a,
                                                                 const char* end_b,
                                                                 unsigned length_b) noexcept {
    const auto keep = static_cast<__mmask32>((last_bytes(length_b) & 0xFFFF'0000U) |
                                             (last_bytes(length_a) >> 16));
    const __m256i text = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(end_b - 16),
                                             reinterpret_cast<const __m128i*>(end_a - 16));
    const __m256i eights = eights_of(text, keep);
    const __m256i values = _mm256_add_epi64(
        _mm256_mul_epu32(eights, _mm256_set1_epi64x(100'000'000)), _mm256_srli_epi64(eights, 32));
    return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(values))),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(values, 1)))};
  }
};

static_assert(PairingKernel<Avx512Kernel> && BlockKernel<Avx512Kernel> &&
              ShortBlockKernel<Avx512Kernel> && EdgeListingKernel<Avx512Kernel> &&
              ListConvertingKernel<Avx512Kernel>);

}  // namespace detail::avx512
}  // namespace v3
}  // namespace staircase

#endif  // STAIRCASE_HAVE_AVX512
