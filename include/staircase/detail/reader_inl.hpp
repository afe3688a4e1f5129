// The inline part of Reader: the fast path of one read, and the bulk loops with their dispatch
// to a block kernel. Included by reader.hpp; not a header of its own.
#pragma once

#include <span>

#include "staircase/detail/block_tiers.hpp"
#include "staircase/detail/digits.hpp"
#include "staircase/detail/kernels/kernel_list.hpp"
#include "staircase/detail/space.hpp"
#include "staircase/reader.hpp"

namespace staircase {

inline Reader::Reader(std::string_view text) noexcept
    : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()), ended_(true) {}

inline Reader::Reader(Source& source, std::span<char> buffer) noexcept
    : begin_(buffer.data()),
      cur_(buffer.data()),
      end_(buffer.data()),
      source_(&source),
      buffer_(buffer) {}

// The first failure is kept; the reads after it return `end` and change nothing.
inline ReadResult Reader::fail(std::int64_t value, ReadStatus status) noexcept {
  if (failed_) return {0, ReadStatus::end};
  failed_ = true;
  failure_ = {value, status};
  return failure_;
}

// Skips white space, refilling as needed; false when the input ends first.
inline bool Reader::skip_space() noexcept {
  for (;;) {
    while (cur_ != end_) {
      if (!detail::is_space(*cur_)) return true;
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
  static_assert(kFastWindow >= 1 + detail::kParseDigitsReads,
                "a sign, then what parse_digits reads");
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
    return fail(detail::nearest_bound(negative), ReadStatus::out_of_range);
  }
  return {value, ReadStatus::ok};
}

// The one place a bulk read picks its kernel: once per call, never per block. A block kernel runs
// the reading loop inside code compiled for its instructions.
template <ValueSink Sink>
std::int64_t Reader::read_into(std::int64_t limit, Sink& sink) {
  return detail::BuiltKernels::with_kernel(kernel_, [&]<class K>() -> std::int64_t {
    if constexpr (detail::BlockKernel<K>) {
      return K::run([&] { return read_blocks<K>(limit, sink); });
    } else {
      return read_one_by_one(limit, sink);
    }
  });
}

template <class Sink>
std::int64_t Reader::read_one_by_one(std::int64_t limit, Sink& sink) {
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
// suit, at the end of the buffer, and for the token that stops a block. Either way the values
// are collected and handed over in batches of kHandOver or more, so that the sink works on
// many at once; only a long stretch one by one hands each value over alone
// (kMinStretchHandedOverAlone).
template <class K, class Sink>
std::int64_t Reader::read_blocks(std::int64_t limit, Sink& sink) {
  static_assert(kMaxBatch - kHandOver >= detail::kMaxListedTokens);
  // A failed reader stays failed: next() says so, where a block would read on.
  if (failed_) return read_one_by_one(limit, sink);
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
    if (end_ - cur_ >= detail::kBlockView && cur_ - begin_ >= detail::kBlockBehind) {
      // Fewer than kHandOver values are collected here, so a whole take fits behind them.
      const std::size_t free_slots = kMaxBatch - filled;
      const std::size_t room = remaining < static_cast<std::int64_t>(free_slots)
                                   ? static_cast<std::size_t>(remaining)
                                   : free_slots;
      const auto in_view =
          static_cast<std::size_t>(end_ - cur_ - detail::kBlockView) / detail::kBlockBytes + 1;
      const std::size_t blocks = in_view < detail::kListedBlocks ? in_view : detail::kListedBlocks;
      const detail::BlockTake taken = detail::take_block<K>(cur_, blocks, room, batch + filled);
      if (taken.count != 0) {
        cur_ += taken.bytes;
        values_in_blocks_ += taken.count;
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
      const ReadResult one = next();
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

template <std::invocable<std::int64_t> Consume>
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
