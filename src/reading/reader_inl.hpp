// The reading loops of Reader, compiled into the library: the fast path of one read, and the bulk
// loops with their dispatch to a block kernel. The library's own counts call read_into with their
// sinks, which inline into the loops; Reader's bulk reads are these loops with a sink of theirs.
#pragma once

#include <cstdint>
#include <span>

#include "reading/batch_sizes.hpp"
#include "reading/block_tiers.hpp"
#include "reading/digits.hpp"
#include "reading/kernels/kernel_list.hpp"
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

  // The bulk loops, defined below the class, not inline: with a kernel that does not flatten its
  // loop (SSE2, SWAR) the compiler then weighs their inlining as it did in 2.2.0, where defined in
  // the class they ran the SSE2 kernel's single digits slower (docs/performance.md).
  template <class Sink>
  static std::int64_t read_into(Reader& r, std::int64_t limit, Sink& sink);
  template <class Sink>
  static std::int64_t read_one_by_one(Reader& r, std::int64_t limit, Sink& sink);
  template <class K, class Sink>
  static std::int64_t read_blocks(Reader& r, std::int64_t limit, Sink& sink);
};

// The one place a bulk read picks its kernel: once per call, never per block. A block kernel runs
// the reading loop inside code compiled for its instructions.
template <class Sink>
std::int64_t ReaderAccess::read_into(Reader& r, std::int64_t limit, Sink& sink) {
  return detail::BuiltKernels::with_kernel(r.kernel_, [&]<class K>() -> std::int64_t {
    if constexpr (detail::BlockKernel<K>) {
      return K::run([&] { return read_blocks<K>(r, limit, sink); });
    } else {
      return read_one_by_one(r, limit, sink);
    }
  });
}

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

// Blocks where they hold many tokens, the tokens one by one elsewhere: in a block that does not
// suit, at the end of the buffer, and for the token that stops a block. Either way the values
// are collected and handed over in batches of kHandOver or more, so that the sink works on
// many at once; only a long stretch one by one hands each value over alone
// (kMinStretchHandedOverAlone).
template <class K, class Sink>
std::int64_t ReaderAccess::read_blocks(Reader& r, std::int64_t limit, Sink& sink) {
  static_assert(kMaxBatch - kHandOver >= detail::kMaxListedTokens);
  // A failed reader stays failed: next() says so, where a block would read on.
  if (r.failed_) return read_one_by_one(r, limit, sink);
  std::int64_t batch[kMaxBatch];
  std::size_t filled = 0;
  const auto hand_over = [&] {
    if (filled != 0) sink.values(std::span<const std::int64_t>(batch, filled));
    filled = 0;
  };
  std::int64_t remaining = limit;  // values neither in the batch nor handed over
  // After a block that does not suit, this many tokens are read one by one before the next
  // try; it doubles while blocks keep failing, so that inputs of long numbers pay for the
  // classification rarely.
  std::int64_t back_off = kFirstBackOff;
  while (remaining > 0) {
    std::int64_t tokens = 1;
    if (r.end_ - r.cur_ >= detail::kBlockView && r.cur_ - r.begin_ >= detail::kBlockBehind) {
      // Fewer than kHandOver values are collected here, so a whole take fits behind them.
      const std::size_t free_slots = kMaxBatch - filled;
      const std::size_t room = remaining < static_cast<std::int64_t>(free_slots)
                                   ? static_cast<std::size_t>(remaining)
                                   : free_slots;
      const auto in_view =
          static_cast<std::size_t>(r.end_ - r.cur_ - detail::kBlockView) / detail::kBlockBytes + 1;
      const std::size_t blocks = in_view < detail::kListedBlocks ? in_view : detail::kListedBlocks;
      const detail::BlockTake taken = detail::take_block<K>(r.cur_, blocks, room, batch + filled);
      if (taken.count != 0) {
        r.cur_ += taken.bytes;
        r.values_in_blocks_ += taken.count;
        filled += taken.count;
        remaining -= static_cast<std::int64_t>(taken.count);
        back_off = kFirstBackOff;
        if (filled >= kHandOver) hand_over();
        continue;
      }
      tokens = back_off;
      back_off = back_off < kMaxBackOff ? 2 * back_off : kMaxBackOff;
    }
    // A long stretch one by one hands each value over as it comes, as read_one_by_one does:
    // the sink's work on one value then overlaps the reading of the next, where a batch would
    // wait for the whole stretch to be read.
    const bool alone = tokens >= kMinStretchHandedOverAlone;
    if (alone) hand_over();
    for (tokens = tokens < remaining ? tokens : remaining; tokens > 0; --tokens) {
      const ReadResult one = next(r);
      if (one.status != ReadStatus::ok) {
        hand_over();
        return limit - remaining;
      }
      --remaining;
      if (alone) {
        sink.value(one.value);
        continue;
      }
      batch[filled++] = one.value;
      if (filled >= kHandOver) hand_over();
    }
  }
  hand_over();
  return limit - remaining;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
