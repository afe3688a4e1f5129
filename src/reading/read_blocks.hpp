// The bulk reading loop with block kernels, for the kernels' units (src/reading/kernels/*.cpp),
// which compile it with the library's sinks inline for their instructions, and for the tests and
// benchmarks, which run it with sinks of their own (read_with_kernel).
#pragma once

#include <cstdint>
#include <span>

#include "reading/batch_sizes.hpp"
#include "reading/block_tiers.hpp"
#include "reading/kernels/kernel_list.hpp"
#include "reading/reader_inl.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// A bulk read into any sink, by the reader's kernel, the loop compiled here: for sinks that are
// not the library's (tests, benchmarks). A block kernel runs the loop inside code compiled for
// its instructions.
template <class Sink>
std::int64_t ReaderAccess::read_with_kernel(Reader& r, std::int64_t limit, Sink& sink) {
  return detail::BuiltKernels::with_kernel(r.kernel_, [&]<class K>() -> std::int64_t {
    if constexpr (detail::BlockKernel<K>) {
      return K::run([&] { return read_blocks<K>(r, limit, sink); });
    } else {
      return read_one_by_one(r, limit, sink);
    }
  });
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
