// Reads signed 64-bit decimal integers from bytes, exactly as `std::istream >> long long`
// does in the classic locale with default flags.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "staircase/detail/block_masks.hpp"
#include "staircase/detail/classify_sse2.hpp"
#include "staircase/detail/classify_swar.hpp"
#include "staircase/detail/load.hpp"
#include "staircase/kernel.hpp"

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
//
// Bulk reads (read_into, read_each, read) take a 64-byte block at a time where the block holds
// many short tokens, with the kernel chosen by best_kernel() or use_kernel(); every kernel
// reads the same values.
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

  // The largest batch read_into hands over at once: the most tokens a block can hold.
  static constexpr std::size_t kMaxBatch = detail::kBlockBytes / 2;

  // One read.
  ReadResult next() noexcept;
  // Reads up to `limit` values into `sink` until a read does not end `ok`. Returns how many
  // were read; when fewer than `limit`, failure() tells what stopped it. The sink has
  // `value(std::int64_t)` for a value read alone and `values(std::span<const std::int64_t>)`
  // for up to kMaxBatch values read from one block, in order. Both inline into the loop, so
  // that reading and using values overlap.
  template <class Sink>
  std::int64_t read_into(std::int64_t limit, Sink& sink);
  // read_into with `consume`, a callable taking std::int64_t, called for each value.
  template <class Consume>
  std::int64_t read_each(std::int64_t limit, Consume&& consume);
  // Reads into `out` until it is full or a read does not end `ok`; returns how many were read.
  std::size_t read(std::span<std::int64_t> out) noexcept;

  // The kernel of bulk reads; any of supported_kernels() may be chosen, also in the middle of
  // the input.
  void use_kernel(Kernel kernel) noexcept { kernel_ = kernel; }
  [[nodiscard]] Kernel kernel() const noexcept { return kernel_; }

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

  // Bytes that must be in view to take a block: the block and the 24 bytes that parse_digits
  // may read for a token that starts at its last byte, with room to spare.
  static constexpr std::ptrdiff_t kBlockView = detail::kBlockBytes + 32;
  // A block is taken as a whole only when it starts this many tokens; fewer, longer tokens
  // are as fast one by one, without classifying their bytes.
  static constexpr int kMinBlockTokens = 4;
  // The bit of a block's last byte: a token there may go on past the block.
  static constexpr std::uint64_t kLastByte = std::uint64_t{1} << 63;
  // The most tokens read one by one between two tries of a block.
  static constexpr std::int64_t kMaxAlone = 64;

  template <class Sink>
  std::int64_t read_tokens(std::int64_t limit, Sink& sink);
  template <class Classify, class Sink>
  std::int64_t read_blocks(std::int64_t limit, Sink& sink);
  template <class Classify>
  std::size_t take_block(std::int64_t* out, std::size_t room) noexcept;
  std::size_t take_digits(const char* p, std::uint64_t starts, std::int64_t* out) noexcept;
  template <int Words, bool Signs>
  std::size_t take_numbers(const char* p, std::uint64_t token, std::uint64_t starts,
                           std::int64_t* out) noexcept;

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
  Kernel kernel_ = best_kernel();
};

namespace detail {

// SWAR helpers over eight bytes loaded with load8, the first byte lowest.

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

// The value of the `length` digits at `p`, 1 <= length <= 8 * Words <= 16. Each word takes up
// to 8 of the digits: shifting them to its top fills the low bytes with zeros, which act as
// leading zero digits, and the parts are joined by powers of ten. Below 10^16, nothing wraps.
template <int Words>
inline std::uint64_t value_of_digits(const char* p, unsigned length) noexcept {
  static_assert(Words == 1 || Words == 2);
  constexpr std::uint64_t kZeros = '0' * kOnes;
  if constexpr (Words == 1) {
    // 1 <= length <= 8: one shift of at most 56 bits.
    return value_of_8((load8(p) ^ kZeros) << (64 - 8 * length));
  } else {
    const unsigned high = length < 8 ? length : 8;
    const unsigned low = length - high;  // 0 to 8: value_of_prefix takes a shift of 64
    return value_of_8((load8(p) ^ kZeros) << (64 - 8 * high)) * kPow10[low] +
           value_of_prefix(load8(p + 8) ^ kZeros, low);
  }
}

// `magnitude` negated when `negative`, without a branch: signs are random in much of the input.
inline std::int64_t apply_sign(bool negative, std::uint64_t magnitude) noexcept {
  const std::uint64_t flip = 0 - static_cast<std::uint64_t>(negative);
  return static_cast<std::int64_t>((magnitude ^ flip) + (flip & 1));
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

namespace detail {

// `bits` without its lowest `count` set bits.
inline std::uint64_t without_lowest_bits(std::uint64_t bits, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) bits &= bits - 1;
  return bits;
}

// Whether `bits` has at least `count` (1 or more) bits set; popcount is no baseline x86-64
// instruction.
inline bool has_at_least(std::uint64_t bits, int count) noexcept {
  return without_lowest_bits(bits, static_cast<std::size_t>(count - 1)) != 0;
}

// The lowest `count` set bits of `bits`.
inline std::uint64_t lowest_bits(std::uint64_t bits, std::size_t count) noexcept {
  return bits ^ without_lowest_bits(bits, count);
}

}  // namespace detail

template <class Sink>
std::int64_t Reader::read_into(std::int64_t limit, Sink& sink) {
  switch (kernel_) {
    case Kernel::token:
      break;
    case Kernel::swar:
      return read_blocks<detail::swar::Classify>(limit, sink);
    case Kernel::sse2:
#if defined(STAIRCASE_HAVE_SSE2)
      return read_blocks<detail::sse2::Classify>(limit, sink);
#else
      break;
#endif
  }
  return read_tokens(limit, sink);
}

template <class Sink>
std::int64_t Reader::read_tokens(std::int64_t limit, Sink& sink) {
  std::int64_t remaining = limit;
  while (remaining > 0) {
    const ReadResult one = next();
    if (one.status != ReadStatus::ok) break;
    sink.value(one.value);
    --remaining;
  }
  return limit - remaining;  // 0, not `limit`, when `limit` is below 1
}

// Blocks where they hold many tokens, the tokens one by one elsewhere: in a block that does not
// suit, at the end of the buffer, and for the token that stops a block.
template <class Classify, class Sink>
std::int64_t Reader::read_blocks(std::int64_t limit, Sink& sink) {
  // A failed reader stays failed: next() says so, where a block would read on.
  if (failed_) return read_tokens(limit, sink);
  std::int64_t batch[kMaxBatch];
  std::int64_t remaining = limit;
  // After a block that does not suit, this many tokens are read one by one before the next
  // try; it doubles while blocks keep failing, so that inputs of long numbers pay for the
  // classification rarely.
  std::int64_t alone = kMinBlockTokens;
  while (remaining > 0) {
    std::int64_t tokens = 1;
    if (end_ - cur_ >= kBlockView) {
      const std::size_t room = remaining < static_cast<std::int64_t>(kMaxBatch)
                                   ? static_cast<std::size_t>(remaining)
                                   : kMaxBatch;
      const std::size_t taken = take_block<Classify>(batch, room);
      if (taken != 0) {
        sink.values(std::span<const std::int64_t>(batch, taken));
        remaining -= static_cast<std::int64_t>(taken);
        alone = kMinBlockTokens;
        continue;
      }
      tokens = alone;
      alone = alone < kMaxAlone ? 2 * alone : kMaxAlone;
    }
    for (tokens = tokens < remaining ? tokens : remaining; tokens > 0; --tokens) {
      const ReadResult one = next();
      if (one.status != ReadStatus::ok) return limit - remaining;
      sink.value(one.value);
      --remaining;
    }
  }
  return limit - remaining;
}

// Takes up to `room` tokens from the block at cur_ into `out` and returns how many; 0 when the
// block does not suit, with nothing consumed.
//
// cur_ never stands inside a run of digits (a read stops at the first byte that is no digit),
// so a byte that is no white space starts a token where it follows white space or the block's
// start. When every such byte is a digit or a '-' that starts a token and is followed by a
// digit, each token is an optional '-' and digits, read as the stream reads it. Each token's
// start and end are then known from the masks, so no token waits for the one before. A token
// that touches the block's last byte may go on: it is left for the next block. The tier is
// chosen by the longest run of digits in the block: single digits without signs are the bytes
// themselves; runs of up to 16 take one or two words a number. Longer runs are left to next(),
// which is as fast on them: their digits, not their boundaries, are the work.
template <class Classify>
std::size_t Reader::take_block(std::int64_t* out, std::size_t room) noexcept {
  const char* const p = cur_;
  const detail::BlockMasks m = Classify::masks(p);
  const std::uint64_t token = ~m.space;
  const std::uint64_t d = token & ~m.minus;  // the digits, once no byte is of another kind
  std::uint64_t starts = token & ~(token << 1);
  const bool signs_start_numbers = (m.minus & ~starts) == 0 && ((m.minus << 1) & ~d) == 0;
  if (m.other != 0 || !signs_start_numbers) return 0;
  if (!detail::has_at_least(starts, kMinBlockTokens)) return 0;
  if (room < kMaxBatch) starts = detail::lowest_bits(starts, room);

  // Runs of 2, 9 and 17 digits.
  const std::uint64_t runs2 = d & (d >> 1);  // bit i: digits at i and i + 1
  const std::uint64_t runs4 = runs2 & (runs2 >> 2);
  const std::uint64_t runs8 = runs4 & (runs4 >> 4);
  const bool signs = m.minus != 0;
  if (runs2 == 0 && !signs) return take_digits(p, starts, out);
  if ((runs8 & (d >> 8)) == 0) {
    return signs ? take_numbers<1, true>(p, token, starts, out)
                 : take_numbers<1, false>(p, token, starts, out);
  }
  if ((runs8 & (runs8 >> 8) & (d >> 16)) == 0) {
    return signs ? take_numbers<2, true>(p, token, starts, out)
                 : take_numbers<2, false>(p, token, starts, out);
  }
  return 0;
}

// The tokens of a block of single digits, each the byte at its start.
inline std::size_t Reader::take_digits(const char* p, std::uint64_t starts,
                                       std::int64_t* out) noexcept {
  std::size_t count = 0;
  const char* after = p;  // the end of the last token taken
  for (starts &= ~kLastByte; starts != 0; starts &= starts - 1) {
    const int at = std::countr_zero(starts);
    out[count++] = p[at] - '0';
    after = p + at + 1;
  }
  cur_ = after;
  return count;
}

// The tokens of a block whose runs of digits are at most 8 * Words long, each from Words
// words joined without a branch on its length; none is out of range. Without Signs the block
// holds no '-', and the sign is not looked for.
template <int Words, bool Signs>
std::size_t Reader::take_numbers(const char* p, std::uint64_t token, std::uint64_t starts,
                                 std::int64_t* out) noexcept {
  std::uint64_t ends = token & ~(token >> 1) & ~kLastByte;
  std::size_t count = 0;
  const char* after = p;  // the end of the last token taken
  for (; ends != 0 && starts != 0; ends &= ends - 1, starts &= starts - 1) {
    const int first = std::countr_zero(starts);
    const int last = std::countr_zero(ends);
    const bool negative = Signs && p[first] == '-';
    const char* const q = p + first + static_cast<int>(negative);
    const auto length = static_cast<unsigned>(last + 1 - first - static_cast<int>(negative));
    out[count++] = detail::apply_sign(negative, detail::value_of_digits<Words>(q, length));
    after = p + last + 1;
  }
  cur_ = after;
  return count;
}

template <class Consume>
std::int64_t Reader::read_each(std::int64_t limit, Consume&& consume) {
  struct EachValue {
    Consume& consume;
    void value(std::int64_t v) { consume(v); }
    void values(std::span<const std::int64_t> vs) {
      for (const std::int64_t v : vs) consume(v);
    }
  } sink{consume};
  return read_into(limit, sink);
}

inline std::size_t Reader::read(std::span<std::int64_t> out) noexcept {
  std::int64_t* at = out.data();
  return static_cast<std::size_t>(
      read_each(static_cast<std::int64_t>(out.size()), [&](std::int64_t value) { *at++ = value; }));
}

}  // namespace staircase
