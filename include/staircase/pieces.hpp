// Counting in pieces: the summary of a stretch of values, which joins exactly with the summary
// of the stretch after it, whatever thread, process or machine made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "staircase/api.hpp"
#include "staircase/count.hpp"
#include "staircase/plan.hpp"

namespace staircase {
inline namespace v3 {

namespace detail {
struct ValueBlock;
struct PieceAccess;
}  // namespace detail

// The summary of a stretch of values s_1 .. s_m: an ordered list of block summaries, each made
// once and shared, never copied, and a few totals. A block's summary holds its size, whether a
// value is 0, its inner matches (the scan's matches inside it), its minimum, its prefix minima
// (s_1, then each value below every earlier one: descending) and its staircase (the scan's set
// at its end, ascending).
//
// The empty piece is the identity of join(), which is associative and ordered: the monoid a
// parallel reduction wants. Copying, moving and joining cost O(blocks), never O(values); the
// count is read from the whole by the plan of plan.hpp, in O(blocks log blocks) plus O(log) for
// each prefix minimum that may match an earlier block.
class STAIRCASE_API Piece {
 public:
  Piece() noexcept;
  Piece(const Piece& other);
  Piece(Piece&& other) noexcept;
  Piece& operator=(const Piece& other);
  Piece& operator=(Piece&& other) noexcept;
  ~Piece();

  [[nodiscard]] std::int64_t size() const noexcept { return size_; }
  [[nodiscard]] bool holds_zero() const noexcept { return zero_; }
  // How many block summaries it holds.
  [[nodiscard]] std::size_t blocks() const noexcept { return blocks_.size(); }
  // The matches of the scan over the whole stretch, and what count() gives for it alone: its
  // size, less one when a value is 0, less its matches. Read from the blocks by the plan.
  [[nodiscard]] std::int64_t inner_matches() const;
  [[nodiscard]] std::int64_t count() const;
  // The whole stretch's prefix minima and staircase, made on demand from the blocks (O(values)).
  [[nodiscard]] std::vector<std::int64_t> prefix_minima() const;
  [[nodiscard]] std::vector<std::int64_t> staircase() const;
  // The first `most` prefix minima (the largest); the lowest `most` staircase elements, then the
  // highest where it holds more. All where it holds fewer: a planner asks and answers for the
  // piece with them (plan.hpp).
  [[nodiscard]] std::vector<std::int64_t> prefix_minima(std::size_t most) const;
  [[nodiscard]] std::vector<std::int64_t> staircase(std::size_t most) const;

  // Whether the two summarise stretches that no stretch before or after tells apart: the same
  // size, 0, matches, prefix minima and staircase, however they are cut into blocks.
  friend STAIRCASE_API bool operator==(const Piece& a, const Piece& b);

  // `*this = join(*this, right)`: `right`'s blocks after this piece's, shared. `right` may be
  // this piece. Throws std::overflow_error when the sizes add up beyond INT64_MAX, std::bad_alloc
  // when memory runs out; this piece is unchanged then.
  void append(const Piece& right);

  // The byte form, version 1, every number little-endian, the whole as one block:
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
  // Reads the byte form back, as one block. Throws std::invalid_argument, with a message that
  // says which, when the bytes are truncated or too long, carry another magic or version, hold
  // sizes that disagree (an empty piece with elements, a non-empty one without, more prefix
  // minima than values, more inner matches than values that are no prefix minimum, a 0 among
  // the elements without the flag), unknown flags, prefix minima not descending or a staircase
  // not ascending, or a last prefix minimum that is not the staircase's lowest element.
  [[nodiscard]] static Piece from_bytes(std::span<const std::byte> bytes);

  // The plan's steps (plan.hpp), the whole piece as the block at `place`.
  [[nodiscard]] BlockHeader header(std::uint64_t place) const;
  // Its questions for the ask of the block it is: one for each of the ask's earlier blocks, the
  // latest first, each holding the values that block can match (it may hold none).
  [[nodiscard]] std::vector<Questions> questions(const Ask& ask) const;
  // How many of `questions` its staircase holds.
  [[nodiscard]] Answer answer(const Questions& questions) const;

 private:
  friend struct detail::PieceAccess;

  std::vector<std::shared_ptr<const detail::ValueBlock>> blocks_;
  std::int64_t size_ = 0;
  bool zero_ = false;
};

// The summary of `values`, as one block. Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API Piece summarize(std::span<const std::int64_t> values);
template <detail::Int64Range R>
[[nodiscard]] Piece summarize(const R& values) {
  return summarize(detail::int64_span(values));
}

// The summary of the values of `left` followed by those of `right`. Throws
// std::overflow_error when the sizes add up beyond INT64_MAX, std::bad_alloc when memory runs
// out.
[[nodiscard]] STAIRCASE_API Piece join(const Piece& left, const Piece& right);
[[nodiscard]] STAIRCASE_API Piece join(Piece&& left, const Piece& right);

}  // namespace v3
}  // namespace staircase
