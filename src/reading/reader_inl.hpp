// The reading loops of Reader, compiled into the library: the fast path of one read, and the bulk
// reads with their dispatch to a block kernel. The library's own counts call read_into with their
// sinks (reading/sinks.hpp); each kernel's unit (src/reading/kernels/*.cpp) compiles the loops
// with those sinks inline for its instructions (reading/read_blocks.hpp), and read_into calls
// them through the table of the kernels (reading/kernels/loops.hpp).
#pragma once

#include <cstdint>
#include <span>

#include "reading/batch_sizes.hpp"
#include "reading/digits.hpp"
#include "reading/sink_names.hpp"
#include "reading/space.hpp"
#include "staircase/reader.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct ReaderAccess {
  static_assert(Reader::kMaxBatch == kMaxBatch);

  // Bytes that must be in view for the fast path: a sign, and what parse_digits reads (three
  // 8-byte words), with room to spare (parse_fast asserts it).
  static constexpr std::ptrdiff_t kFastWindow = 32;
  // Tokens read one by one after a block that does not suit, before the next try; the number
  // doubles while blocks keep failing, up to kMaxBackOff.
  static constexpr std::int64_t kFirstBackOff = 4;
  static constexpr std::int64_t kMaxBackOff = 1024;
  // A stretch of at least this many tokens read one by one hands each value over as it is read.
  static constexpr std::int64_t kMinStretchHandedOverAlone = 64;

  // Values that bulk reads took with a block kernel so far: tells tests and benchmarks whether
  // the kernels take what they should.
  static std::uint64_t values_in_blocks(const Reader& r) noexcept { return r.values_in_blocks_; }

  // Out of line (src/reading/reader.cpp): the refill, and the read of a token not wholly in view.
  static bool refill(Reader& r) noexcept;
  static ReadResult parse_slow(Reader& r) noexcept;

  // The first failure is kept; the reads after it return `end` and change nothing.
  static ReadResult fail(Reader& r, std::int64_t value, ReadStatus status) noexcept {
    if (r.failed_) return {0, ReadStatus::end};
    r.failed_ = true;
    r.failure_ = {value, status};
    return r.failure_;
  }

  // Skips white space, refilling as needed; false when the input ends first.
  static bool skip_space(Reader& r) noexcept {
    for (;;) {
      while (r.cur_ != r.end_) {
        if (!detail::is_space(*r.cur_)) return true;
        ++r.cur_;
      }
      if (!refill(r)) return false;
    }
  }

  static ReadResult next(Reader& r) noexcept {
    if (r.failed_ || !skip_space(r)) return fail(r, 0, ReadStatus::end);
    return r.end_ - r.cur_ < kFastWindow ? parse_slow(r) : parse_fast(r);
  }

  // A token wholly in view, starting at cur_ (no white space). Up to 19 digits are taken a word
  // at a time; anything longer (leading zeros, out-of-range values) goes the slow way.
  static ReadResult parse_fast(Reader& r) noexcept {
    static_assert(kFastWindow >= 1 + detail::kParseDigitsReads,
                  "a sign, then what parse_digits reads");
    const char* p = r.cur_;
    const bool negative = *p == '-';
    p += static_cast<int>(negative || *p == '+');
    std::uint64_t magnitude;
    const unsigned digits = detail::parse_digits(p, magnitude);
    if (digits == detail::kTooManyDigits) return parse_slow(r);
    r.cur_ = p + digits;
    if (digits == 0) return fail(r, 0, ReadStatus::invalid);  // the sign, if any, is taken
    std::int64_t value;
    if (!detail::signed_value(negative, magnitude, value)) [[unlikely]] {
      return fail(r, detail::nearest_bound(negative), ReadStatus::out_of_range);
    }
    return {value, ReadStatus::ok};
  }

  // A bulk read of up to `limit` values into one of the library's sinks, by the reader's kernel:
  // through the table of the kernels (reading/kernels/loops.hpp), once per call, never per block.
  static std::int64_t read_into(Reader& r, std::int64_t limit, ScanSink<false>& sink);
  static std::int64_t read_into(Reader& r, std::int64_t limit, ScanSink<true>& sink);
  static std::int64_t read_into(Reader& r, std::int64_t limit, IntoSpan& sink);
  static std::int64_t read_into(Reader& r, std::int64_t limit, ForwardBatches& sink);

  // The bulk loops, defined below the class, not inline: with a kernel that does not flatten its
  // loop (SSE2, SWAR) the compiler then weighs their inlining as it did in 2.2.0, where defined in
  // the class they ran the SSE2 kernel's single digits slower (docs/performance.md). read_blocks
  // and read_with_kernel (any sink, for tests and benchmarks) are in reading/read_blocks.hpp.
  template <class Sink>
  static std::int64_t read_one_by_one(Reader& r, std::int64_t limit, Sink& sink);
  template <class K, class Sink>
  static std::int64_t read_blocks(Reader& r, std::int64_t limit, Sink& sink);
  template <class Sink>
  static std::int64_t read_with_kernel(Reader& r, std::int64_t limit, Sink& sink);
};

template <class Sink>
std::int64_t ReaderAccess::read_one_by_one(Reader& r, std::int64_t limit, Sink& sink) {
  std::int64_t remaining = limit;
  while (remaining > 0) {
    const ReadResult one = next(r);
    if (one.status != ReadStatus::ok) break;
    sink.value(one.value);
    --remaining;
  }
  return limit - remaining;  // 0, not `limit`, when `limit` is below 1
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
