// Reads signed 64-bit decimal integers from bytes, exactly as `std::istream >> long long`
// does in the classic locale with default flags.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace staircase {

// How one read ended.
enum class ReadStatus : std::uint8_t {
  ok,            // a number was read
  end,           // nothing was read: the input ended, or an earlier read failed
  invalid,       // no digit where a number should start; the value is 0
  out_of_range,  // the number does not fit; the value is the nearest bound
};

struct ReadResult {
  std::int64_t value;  // meaningful unless the status is `end`
  ReadStatus status;
};

// Where a refillable Reader gets its bytes.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;

  // Fills a prefix of `into` (never empty) and returns its length; 0 means the input has
  // ended. A source that fails reports it its own way and returns 0.
  virtual std::size_t read(std::span<char> into) = 0;
};

namespace detail {

// White space of the classic locale, by byte. A table look-up is two instructions where the
// test by value takes five, and skipping white space is on every read.
inline constexpr auto kIsSpace = [] {
  struct Table {
    bool entries[256] = {};
    constexpr bool operator[](unsigned char byte) const { return entries[byte]; }
  } table;
  for (const char byte : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    table.entries[static_cast<unsigned char>(byte)] = true;
  }
  return table;
}();

}  // namespace detail

// Turns bytes into values, one read at a time. Like a stream, it fails for good on the first
// read that does not end `ok`: every later read returns `end`.
//
// Rules of a read: the white space of the classic locale (space, \t, \n, \v, \f, \r) is
// skipped; then an optional '+' or '-' and a run of decimal digits are taken. The read stops
// at the first byte that cannot continue the number and leaves it for the next read.
class Reader {
 public:
  // Reads from `text`, which must outlive the reader.
  explicit Reader(std::string_view text) noexcept;
  // Reads from `source` through `buffer`, which must outlive the reader. Any buffer size works,
  // down to one byte; numbers with 32 bytes in view take the fast path, so larger is faster.
  Reader(Source& source, std::span<char> buffer) noexcept;

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() = default;

  // One read.
  ReadResult next() noexcept;
  // Reads up to `limit` values and hands each to `consume`, a callable taking std::int64_t,
  // until a read does not end `ok`. Returns how many were read; when fewer than `limit`,
  // failure() tells what stopped it. `consume` inlines into the loop, so that reading and
  // using a value overlap (measured faster than reading a batch, then using it).
  template <class Consume>
  std::int64_t read_each(std::int64_t limit, Consume&& consume);
  // Reads into `out` until it is full or a read does not end `ok`; returns how many were read.
  std::size_t read(std::span<std::int64_t> out) noexcept;

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // What the last read returned once the reader has failed: the failure itself, or `end`
  // for any read after it.
  [[nodiscard]] ReadResult failure() const noexcept { return failure_; }
  // Bytes taken from the input so far, the byte that stopped a read excluded.
  [[nodiscard]] std::uint64_t consumed() const noexcept {
    return consumed_before_ + static_cast<std::uint64_t>(cur_ - begin_);
  }

 private:
  // Bytes that must be in view for the fast path: a sign, up to 24 digits (three 8-byte
  // words) and room to spare.
  static constexpr std::ptrdiff_t kFastWindow = 32;

  static bool is_space(char c) noexcept { return detail::kIsSpace[static_cast<unsigned char>(c)]; }

  bool skip_space() noexcept;
  bool refill() noexcept;
  ReadResult parse_fast() noexcept;
  ReadResult parse_slow() noexcept;
  ReadResult fail(std::int64_t value, ReadStatus status) noexcept {
    failed_ = true;
    failure_ = {value, status};
    return failure_;
  }

  const char* begin_;
  const char* cur_;
  const char* end_;
  Source* source_ = nullptr;
  std::span<char> buffer_;
  std::uint64_t consumed_before_ = 0;  // bytes of the buffers before the current one
  ReadResult failure_{0, ReadStatus::ok};
  bool failed_ = false;
  bool ended_ = false;  // the source said the input has ended; it is not asked again
};

namespace detail {

// SWAR helpers over eight bytes loaded little-endian, the first byte lowest.
constexpr std::uint64_t kOnes = 0x0101010101010101;

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Bytes '0'..'9' become 0..9. The high bit of each byte of the result is set where the byte
// is not a digit; bytes above the first non-digit may be wrong (a carry from below), so only
// the lowest set bit counts.
inline std::uint64_t non_digit_mask(std::uint64_t digits) noexcept {
  return ((digits + 0x76 * kOnes) | digits) & (0x80 * kOnes);
}

// The number of leading digits, 0 to 8, given non_digit_mask of the word.
inline unsigned digit_count(std::uint64_t mask) noexcept {
  return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

// The value of eight digit bytes (each 0..9), the first byte most significant. Each multiply
// joins neighbours: pairs of digits, then pairs of pairs, then the two halves; no lane
// overflows into the next, and what falls off the top is not needed.
inline std::uint64_t value_of_8(std::uint64_t digits) noexcept {
  digits = ((digits * (10 * 256 + 1)) >> 8) & 0x00FF00FF00FF00FF;
  digits = ((digits * (100 * 65536 + 1)) >> 16) & 0x0000FFFF0000FFFF;
  return (digits * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
}

// The value of the first `count` (0 to 8) digit bytes. Shifting them to the top fills the
// low bytes with zeros, which act as leading zero digits. Two shifts keep a shift of 64 defined.
inline std::uint64_t value_of_prefix(std::uint64_t digits, unsigned count) noexcept {
  const unsigned half = 32 - 4 * count;
  return value_of_8((digits << half) << half);
}

inline constexpr std::uint64_t kPow10[9] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};

// The value of the first `count` (0 to 4) digit bytes, in 32-bit steps: half the work of
// value_of_prefix for the short numbers that are common.
inline std::uint64_t value_of_short_prefix(std::uint64_t digits, unsigned count) noexcept {
  const unsigned half = 16 - 4 * count;
  auto four = static_cast<std::uint32_t>((digits << half) << half);
  four = ((four * (10 * 256 + 1)) >> 8) & 0x00FF00FF;
  return ((four * (100 * 65536 + 1)) >> 16) & 0xFFFF;
}

// What parse_digits returns for a run of 20 digits or more, left to the slow path.
inline constexpr unsigned kTooManyDigits = 20;

// Takes the run of digits at `p` when it has at most 19 (so its value fits in 64 bits
// unsigned): stores its value and returns its length, 0 when `p` is no digit. Returns
// kTooManyDigits for a longer run. Reads 24 bytes from `p`.
inline unsigned parse_digits(const char* p, std::uint64_t& magnitude) noexcept {
  const std::uint64_t d1 = load8(p) ^ ('0' * kOnes);
  const std::uint64_t m1 = non_digit_mask(d1);
  if (m1 != 0) {
    const unsigned k1 = digit_count(m1);
    magnitude = k1 <= 4 ? value_of_short_prefix(d1, k1) : value_of_prefix(d1, k1);
    return k1;
  }
  magnitude = value_of_8(d1);
  const std::uint64_t d2 = load8(p + 8) ^ ('0' * kOnes);
  const std::uint64_t m2 = non_digit_mask(d2);
  if (m2 != 0) {
    const unsigned k2 = digit_count(m2);
    magnitude = magnitude * kPow10[k2] + value_of_prefix(d2, k2);
    return 8 + k2;
  }
  magnitude = magnitude * kPow10[8] + value_of_8(d2);
  const std::uint64_t d3 = load8(p + 16) ^ ('0' * kOnes);
  const std::uint64_t m3 = non_digit_mask(d3);
  const unsigned k3 = m3 == 0 ? 8 : digit_count(m3);
  if (k3 > 3) return kTooManyDigits;
  // At most 19 digits: below 10^19 < 2^64, so this cannot wrap.
  magnitude = magnitude * kPow10[k3] + value_of_prefix(d3, k3);
  return 16 + k3;
}

// A number's value from its sign and magnitude; false when it is out of range.
inline bool signed_value(bool negative, std::uint64_t magnitude, std::int64_t& value) noexcept {
  const std::uint64_t limit = (std::uint64_t{1} << 63) - static_cast<std::uint64_t>(!negative);
  // Two's complement wrap-around is defined for unsigned arithmetic and for the conversion.
  value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return magnitude <= limit;
}

}  // namespace detail

inline Reader::Reader(std::string_view text) noexcept
    : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()), ended_(true) {}

inline Reader::Reader(Source& source, std::span<char> buffer) noexcept
    : begin_(buffer.data()),
      cur_(buffer.data()),
      end_(buffer.data()),
      source_(&source),
      buffer_(buffer) {}

// Skips white space, refilling as needed; false when the input ends first.
inline bool Reader::skip_space() noexcept {
  for (;;) {
    while (cur_ != end_) {
      if (!is_space(*cur_)) return true;
      ++cur_;
    }
    if (!refill()) return false;
  }
}

inline ReadResult Reader::next() noexcept {
  if (failed_ || !skip_space()) return fail(0, ReadStatus::end);
  return end_ - cur_ < kFastWindow ? parse_slow() : parse_fast();
}

// A token wholly in view, starting at cur_ (no white space). Up to 19 digits are taken a word
// at a time; anything longer (leading zeros, out-of-range values) goes the slow way.
inline ReadResult Reader::parse_fast() noexcept {
  const char* p = cur_;
  const bool negative = *p == '-';
  p += static_cast<int>(negative || *p == '+');
  std::uint64_t magnitude;
  const unsigned digits = detail::parse_digits(p, magnitude);
  if (digits == detail::kTooManyDigits) return parse_slow();
  cur_ = p + digits;
  if (digits == 0) return fail(0, ReadStatus::invalid);  // the sign, if any, is taken
  std::int64_t value;
  if (!detail::signed_value(negative, magnitude, value)) [[unlikely]] {
    return fail(negative ? INT64_MIN : INT64_MAX, ReadStatus::out_of_range);
  }
  return {value, ReadStatus::ok};
}

template <class Consume>
std::int64_t Reader::read_each(std::int64_t limit, Consume&& consume) {
  std::int64_t remaining = limit;
  while (remaining > 0) {
    const ReadResult one = next();
    if (one.status != ReadStatus::ok) break;
    consume(one.value);
    --remaining;
  }
  return limit - remaining;  // 0, not `limit`, when `limit` is below 1
}

inline std::size_t Reader::read(std::span<std::int64_t> out) noexcept {
  std::int64_t* at = out.data();
  return static_cast<std::size_t>(
      read_each(static_cast<std::int64_t>(out.size()), [&](std::int64_t value) { *at++ = value; }));
}

}  // namespace staircase
