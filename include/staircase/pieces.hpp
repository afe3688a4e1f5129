// Counting in pieces: the summary of a stretch of values, which joins exactly with the summary
// of the stretch after it, and counts that split their input over threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "staircase/api.hpp"

namespace staircase {
inline namespace v3 {

namespace detail {
class PieceBuilder;
}  // namespace detail

class Piece;
// Declared below.
[[nodiscard]] STAIRCASE_API Piece summarize(std::span<const std::int64_t> values);

// What a stretch of values s_1 .. s_m, scanned from an empty staircase, tells whatever comes
// before or after it:
// - its size m, and whether one of its values is 0;
// - its inner matches: the matches the scan finds inside the stretch;
// - its prefix minima: s_1, then each value below every earlier one, in order (so descending).
//   Only these can match a value before the stretch, and none of them is an inner match;
// - its staircase: the scan's set at its end, ascending. Its lowest element is the stretch's
//   minimum, the last prefix minimum.
//
// join() puts two summaries together into the summary of the two stretches one after the
// other, exactly: a count can be split over threads, processes or machines, and its pieces
// joined in order. A piece holds its prefix minima and its staircase, nothing more: on random
// values a few dozen each; on rising values the staircase is the whole stretch, on falling
// values the prefix minima are.
class STAIRCASE_API Piece {
 public:
  // The empty stretch: joined on either side, it changes nothing.
  Piece() = default;

  // How many values the stretch holds.
  [[nodiscard]] std::int64_t size() const noexcept { return size_; }
  // What count() gives for the stretch alone: its size, less one when a value is 0, less its
  // inner matches.
  [[nodiscard]] std::int64_t count() const noexcept {
    return size_ - static_cast<std::int64_t>(zero_) - matches_;
  }
  [[nodiscard]] bool holds_zero() const noexcept { return zero_; }
  [[nodiscard]] std::int64_t inner_matches() const noexcept { return matches_; }
  [[nodiscard]] std::span<const std::int64_t> prefix_minima() const noexcept { return minima_; }
  [[nodiscard]] std::span<const std::int64_t> staircase() const noexcept { return staircase_; }

  // Whether the two summaries hold the same: then no stretch before or after them tells them
  // apart.
  friend bool operator==(const Piece&, const Piece&) = default;

  // `*this = join(*this, right)`, without copying this piece: the way to join many pieces in
  // order. It costs the right piece's prefix minima, what they take off this staircase, and
  // the right piece's staircase and new prefix minima; room grows by doubling, so that
  // appending k pieces in order is linear in their summed sizes. Throws std::overflow_error
  // when the sizes add up beyond INT64_MAX, std::bad_alloc when memory runs out; this piece is
  // unchanged then.
  void append(const Piece& right);

  // The byte form, version 1, every number little-endian:
  //   bytes  0..3   the magic "STCP"
  //   bytes  4..7   the version, a 32-bit unsigned number: 1
  //   bytes  8..15  the size, 64-bit, at most INT64_MAX
  //   bytes 16..23  the inner matches, 64-bit
  //   bytes 24..31  flags, 64-bit: bit 0 set when a value is 0; the other bits 0
  //   bytes 32..39  p, how many prefix minima, 64-bit
  //   bytes 40..47  q, how many staircase elements, 64-bit
  //   then p signed 64-bit prefix minima in order (descending), then q signed 64-bit staircase
  //   elements (ascending): 48 + 8 (p + q) bytes in all.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  // Reads the byte form back. Throws std::invalid_argument, with a message that says which,
  // when the bytes are truncated or too long, carry another magic or version, hold sizes that
  // disagree (an empty piece with elements, a non-empty one without, more prefix minima than
  // values, more inner matches than values that are no prefix minimum, a 0 among the elements
  // without the flag), unknown flags, prefix minima not descending or a staircase not
  // ascending, or a last prefix minimum that is not the staircase's lowest element.
  [[nodiscard]] static Piece from_bytes(std::span<const std::byte> bytes);

 private:
  friend Piece summarize(std::span<const std::int64_t> values);
  friend class detail::PieceBuilder;

  std::int64_t size_ = 0;
  std::int64_t matches_ = 0;
  bool zero_ = false;
  std::vector<std::int64_t> minima_;     // descending
  std::vector<std::int64_t> staircase_;  // ascending
};

// The summary of `values`. Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API Piece summarize(std::span<const std::int64_t> values);

// The summary of the values of `left` followed by those of `right`. Throws
// std::overflow_error when the sizes add up beyond INT64_MAX, std::bad_alloc when memory runs
// out.
[[nodiscard]] STAIRCASE_API Piece join(const Piece& left, const Piece& right);
// The same, taking `left` over rather than copying it: `left.append(right)`, moved out.
[[nodiscard]] STAIRCASE_API Piece join(Piece&& left, const Piece& right);

// The count over values held in memory, as count(values) gives it, with the values split into
// pieces counted on up to `threads` threads at once, the calling thread among them, and folded
// in order with the count alone (the joined staircase is never built). 0 threads means as many
// as the CPUs this process may run on (the calling thread's affinity, sched_getaffinity, so
// that `taskset` and cgroups' CPU sets are heeded; std::thread::hardware_concurrency() where
// that fails); no call starts more threads than those CPUs, or than it has pieces. Inputs too small
// to gain from threads are counted on the calling thread. When a piece throws, the others stop
// early and the exception of the first piece in order is rethrown. Throws std::bad_alloc when
// memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count(std::span<const std::int64_t> values,
                                               unsigned threads);

// The count over a whole input held in memory, exactly as count_input() gives it for a Reader
// over `text`: the count, then the values as a stream reads them (a failed read makes every
// value after it 0; a number out of range is its bound and fails the reads after it; nothing
// after the n-th value counts; a huge n with short input costs no more than the input). The
// values' text is split at white space into pieces read on up to `threads` threads at once (0
// and the bound on threads as for count(values, threads)) with the same kernels, and folded in
// order with the count alone; inputs too small to gain from threads are read on the calling
// thread. staircase/text_pieces.hpp offers the same blocks to a caller's own scheduler. Throws
// std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count_text(std::string_view text, unsigned threads);

}  // namespace v3
}  // namespace staircase
