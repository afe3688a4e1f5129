// Decimal digits to values: SWAR conversion of up to 19 digits a word at a time, the sign, and
// the signed 64-bit range.
#pragma once

#include <bit>
#include <cstdint>

#include "reading/word.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// The signed 64-bit range as one rule: a number is in range exactly when its magnitude, plus 1
// when it is positive, is at most that of INT64_MIN, 2^63. The block tiers test many numbers at
// once by the largest of these.
inline constexpr std::uint64_t kMagnitudeOfInt64Min = std::uint64_t{1} << 63;
constexpr std::uint64_t magnitude_plus_one_if_positive(bool negative,
                                                       std::uint64_t magnitude) noexcept {
  return magnitude + static_cast<std::uint64_t>(!negative);
}

// The largest magnitude a number of that sign may have: 2^63 when negative, 2^63 - 1 otherwise.
constexpr std::uint64_t magnitude_limit(bool negative) noexcept {
  return kMagnitudeOfInt64Min - static_cast<std::uint64_t>(!negative);
}

// What a number out of range reads as: the bound on its side.
constexpr std::int64_t nearest_bound(bool negative) noexcept {
  return negative ? INT64_MIN : INT64_MAX;
}

// `magnitude` (at most 2^63) with its sign, wrapping as two's complement. Without a branch:
// signs are random in much of the input.
constexpr std::int64_t with_sign(bool negative, std::uint64_t magnitude) noexcept {
  const std::uint64_t flip = 0 - static_cast<std::uint64_t>(negative);
  return static_cast<std::int64_t>((magnitude ^ flip) - flip);
}

// A number's value from its sign and magnitude; false when it is out of range.
constexpr bool signed_value(bool negative, std::uint64_t magnitude, std::int64_t& value) noexcept {
  value = with_sign(negative, magnitude);
  return magnitude <= magnitude_limit(negative);
}

// The most digits a number converted whole may have: 10^19 - 1 still fits in 64 bits.
inline constexpr unsigned kMaxWholeDigits = 19;
// 10^16: the place of the digits before a number's last sixteen.
inline constexpr std::uint64_t kPow10To16 = 10'000'000'000'000'000;

// The helpers below work on words loaded with load8 and XORed with kZeroDigits: digit bytes
// are then 0 to 9, the first byte lowest.

// The high bit of each byte is set where the byte is no digit; bytes above the first non-digit
// may be wrong (a carry from below), so only the lowest set bit counts.
inline std::uint64_t non_digit_mask(std::uint64_t digits) noexcept {
  return ((digits + 0x76 * kOnes) | digits) & kHighBits;
}

// The number of leading digits, 0 to 8, given non_digit_mask of the word.
inline unsigned digit_count(std::uint64_t mask) noexcept {
  return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

// The value of eight digits, the first byte most significant. Each multiply joins neighbours:
// pairs of digits, then pairs of pairs, then the two halves; no lane overflows into the next,
// and what falls off the top is not needed.
inline std::uint64_t value_of_8(std::uint64_t digits) noexcept {
  digits = ((digits * (10 * 256 + 1)) >> 8) & 0x00FF00FF00FF00FF;
  digits = ((digits * (100 * 65536 + 1)) >> 16) & 0x0000FFFF0000FFFF;
  return (digits * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
}

// The value of the first `count` (0 to 8) digits. Shifting them to the top fills the low bytes
// with zeros, which act as leading zero digits. Two shifts keep a shift of 64 defined.
inline std::uint64_t value_of_prefix(std::uint64_t digits, unsigned count) noexcept {
  const unsigned half = 32 - 4 * count;
  return value_of_8((digits << half) << half);
}

// The value of the first `count` (0 to 4) digits, in 32-bit steps: half the work of
// value_of_prefix for the short numbers that are common.
inline std::uint64_t value_of_short_prefix(std::uint64_t digits, unsigned count) noexcept {
  const unsigned half = 16 - 4 * count;
  auto four = static_cast<std::uint32_t>((digits << half) << half);
  four = ((four * (10 * 256 + 1)) >> 8) & 0x00FF00FF;
  return ((four * (100 * 65536 + 1)) >> 16) & 0xFFFF;
}

inline constexpr std::uint64_t kPow10[9] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};

// The value of the `length` digits at `p`, 1 <= length <= 8 * Words <= 16, without a branch on
// the length: each word takes up to 8 of them, and the parts are joined by a power of ten.
// Below 10^16, nothing wraps.
template <int Words>
inline std::uint64_t value_of_digits(const char* p, unsigned length) noexcept {
  static_assert(Words == 1 || Words == 2);
  if constexpr (Words == 1) {
    return value_of_prefix(load8(p) ^ kZeroDigits, length);
  } else {
    const unsigned high = length < 8 ? length : 8;
    const unsigned low = length - high;
    return value_of_prefix(load8(p) ^ kZeroDigits, high) * kPow10[low] +
           value_of_prefix(load8(p + 8) ^ kZeroDigits, low);
  }
}

// The bytes parse_digits reads from its start: three words.
inline constexpr std::ptrdiff_t kParseDigitsReads = 24;

// What parse_digits returns for a run longer than it takes, left to the byte-by-byte path: one
// digit more than kMaxWholeDigits, the most digits whose every value fits in 64 bits.
inline constexpr unsigned kTooManyDigits = kMaxWholeDigits + 1;

// Takes the run of digits at `p` when it has at most 19 (so that its value fits in 64 bits
// unsigned): stores its value and returns its length, 0 when `p` is no digit. Returns
// kTooManyDigits for a longer run. Reads kParseDigitsReads bytes from `p`.
inline unsigned parse_digits(const char* p, std::uint64_t& magnitude) noexcept {
  const std::uint64_t d1 = load8(p) ^ kZeroDigits;
  const std::uint64_t m1 = non_digit_mask(d1);
  if (m1 != 0) {
    const unsigned k1 = digit_count(m1);
    magnitude = k1 <= 4 ? value_of_short_prefix(d1, k1) : value_of_prefix(d1, k1);
    return k1;
  }
  magnitude = value_of_8(d1);
  const std::uint64_t d2 = load8(p + 8) ^ kZeroDigits;
  const std::uint64_t m2 = non_digit_mask(d2);
  if (m2 != 0) {
    const unsigned k2 = digit_count(m2);
    magnitude = magnitude * kPow10[k2] + value_of_prefix(d2, k2);
    return 8 + k2;
  }
  magnitude = magnitude * kPow10[8] + value_of_8(d2);
  const std::uint64_t d3 = load8(p + 16) ^ kZeroDigits;
  const std::uint64_t m3 = non_digit_mask(d3);
  const unsigned k3 = m3 == 0 ? 8 : digit_count(m3);
  if (k3 > 3) return kTooManyDigits;
  // At most 19 digits: below 10^19 < 2^64, so this cannot wrap.
  magnitude = magnitude * kPow10[k3] + value_of_prefix(d3, k3);
  return 16 + k3;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
