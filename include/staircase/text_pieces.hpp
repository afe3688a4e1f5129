// Counting a whole input text in blocks that the caller cuts, schedules and joins: the summary
// of a block of the text, which joins exactly with the summary of the block after it, so that
// blocks summarised on any thread, process or machine give, joined in order, exactly what
// count_input() gives for the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "staircase/api.hpp"
#include "staircase/pieces.hpp"

namespace staircase {
inline namespace v3 {

// Where a block of `text` may end and the next begin: the first white-space byte at or after
// `at`, or text.size() when there is none (or `at` is past the end). No number holds white
// space, so a block cut there reads the very numbers the whole text holds in it. Block 0
// starts at offset 0; each later block starts where the one before ended, and the last ends at
// text.size(). Blocks may be empty or hold only white space.
[[nodiscard]] STAIRCASE_API std::size_t next_cut(std::string_view text, std::size_t at) noexcept;

// A block whose summary must be made again, reading at most `limit` numbers (the count's
// among them, where the block holds it): the block holds the n-th value strictly inside.
struct SecondLook {
  std::uint64_t block;
  std::int64_t limit;
  friend bool operator==(const SecondLook&, const SecondLook&) = default;
};

// The summary of one block of an input text, or of adjacent blocks joined: blocks
// first_block() .. end_block() - 1. The input is a count n, then n values read as
// `std::cin >> value` reads them; a failed read makes every later value 0, a number out of
// range is its bound and fails the reads after it, and nothing after the n-th value counts.
//
// A summary that holds block 0 holds the count (its first number, in whichever block it lies):
// it keeps the values up to the n-th, folded into one Piece as blocks are joined on its right,
// and once it has them all (or a read failed, after which all are 0) nothing joined after it
// changes it. A summary without block 0 keeps its blocks' values block by block, since the
// n-th value may lie in any of them; its values end at its first failed read.
//
// When the whole reaches a block that holds the n-th value strictly inside, it waits for a
// second look: second_look() says which block and how many numbers to read from it; the caller
// summarises that block again with summarize_text(block, index, limit) and joins the result
// onto the whole, which resolves it. Blocks joined after the waiting whole, before or after
// the second look, change nothing.
class TextPiece;
// Declared below, and friends of TextPiece.
[[nodiscard]] STAIRCASE_API bool operator==(const TextPiece& a, const TextPiece& b) noexcept;
[[nodiscard]] STAIRCASE_API TextPiece summarize_text(std::string_view block, std::uint64_t index);
[[nodiscard]] STAIRCASE_API TextPiece summarize_text(std::string_view block, std::uint64_t index,
                                                     std::int64_t limit);

class STAIRCASE_API TextPiece {
 public:
  // No blocks: joined on either side, it changes nothing.
  TextPiece() noexcept;
  TextPiece(const TextPiece& other);
  TextPiece(TextPiece&& other) noexcept;
  TextPiece& operator=(const TextPiece& other);
  TextPiece& operator=(TextPiece&& other) noexcept;
  ~TextPiece();

  // Whether it holds no block.
  [[nodiscard]] bool empty() const noexcept;
  // The blocks it holds: first_block() .. end_block() - 1 (0 and 0 when empty).
  [[nodiscard]] std::uint64_t first_block() const noexcept;
  [[nodiscard]] std::uint64_t end_block() const noexcept;
  // Whether it holds block 0, and so the count.
  [[nodiscard]] bool holds_count() const noexcept;
  // The count n, once read: a summary that holds the count and a number.
  [[nodiscard]] std::optional<std::int64_t> n() const noexcept;
  // Whether it holds the count and every value counted (the n-th taken, or the rest 0 after a
  // failed read): nothing joined after it changes it.
  [[nodiscard]] bool finished() const noexcept;
  // The second look the whole waits for, if any.
  [[nodiscard]] std::optional<SecondLook> second_look() const noexcept;
  // Whether it is a summary made with a limit (summarize_text's third argument).
  [[nodiscard]] bool limited() const noexcept;
  // Whether its values end at a failed read (garbage, or a number out of range): every value
  // after it is 0.
  [[nodiscard]] bool ends_in_failure() const noexcept;

  // The summary of the values it holds, in order: with the count, the values taken so far (all
  // n, the zeros after a failed read among them, once finished); without it, every number its
  // blocks read, a failed read's 0 or bound included (should no earlier block hold a number,
  // the first of them is the count instead). size(), holds_zero(), inner_matches() are this
  // Piece's.
  [[nodiscard]] Piece values() const;
  [[nodiscard]] std::int64_t size() const noexcept;
  [[nodiscard]] bool holds_zero() const noexcept;
  // inner_matches() of a summary without the count joins its blocks' values to find them.
  [[nodiscard]] std::int64_t inner_matches() const;

  // count_input()'s result for the text made of these blocks, exactly. Requires holds_count()
  // and no second look waiting; throws std::logic_error otherwise. A whole that is not
  // finished counts as though the text ended after its last block.
  [[nodiscard]] std::int64_t count() const;

  // `*this = join(*this, right)`, without copying this summary. Throws std::invalid_argument
  // when `right` does not begin where this ends (or is a limited summary that this whole does
  // not wait for), std::overflow_error when sizes add up beyond INT64_MAX, std::bad_alloc when
  // memory runs out; this summary is unchanged then.
  void append(const TextPiece& right);
  // The same, taking the blocks of `right` over where this summary keeps them as a list (no
  // block 0) rather than copying them; `right` is left empty then.
  void append(TextPiece&& right);

  // Whether the two hold the same blocks and the same summary.
  friend bool operator==(const TextPiece& a, const TextPiece& b) noexcept;

  // A checked byte form, little-endian, version 1 (its layout is in docs/design.md): the
  // magic "STCT", the version, the fields, and each Piece it holds in Piece's byte form.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  // Reads the byte form back. Throws std::invalid_argument, with a message that says which
  // check failed, on any bytes to_bytes() cannot have written.
  [[nodiscard]] static TextPiece from_bytes(std::span<const std::byte> bytes);

  struct State;  // defined in the library

 private:
  explicit TextPiece(std::unique_ptr<State> state) noexcept;
  friend TextPiece summarize_text(std::string_view block, std::uint64_t index);
  friend TextPiece summarize_text(std::string_view block, std::uint64_t index, std::int64_t limit);

  std::unique_ptr<State> state_;
};

// The summary of block `index` of an input text (cut at next_cut()). Block 0 starts the input:
// its first number is read as the count, exactly as count_input() reads it, then at most n
// values. Any other block reads every number up to its end or its first failed read. Throws
// std::invalid_argument when `index` is UINT64_MAX, std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API TextPiece summarize_text(std::string_view block, std::uint64_t index);

// The summary of block `index` reading at most `limit` numbers: the second look a whole asked
// for (TextPiece::second_look()). Throws std::invalid_argument when `index` is 0 (block 0
// never needs one) or UINT64_MAX, or `limit` is below 1 or INT64_MAX.
[[nodiscard]] STAIRCASE_API TextPiece summarize_text(std::string_view block, std::uint64_t index,
                                                     std::int64_t limit);

// The summary of `left`'s blocks followed by `right`'s; throws as TextPiece::append does.
[[nodiscard]] STAIRCASE_API TextPiece join(const TextPiece& left, const TextPiece& right);
[[nodiscard]] STAIRCASE_API TextPiece join(TextPiece&& left, const TextPiece& right);
[[nodiscard]] STAIRCASE_API TextPiece join(TextPiece&& left, TextPiece&& right);

}  // namespace v3
}  // namespace staircase
