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
#include "staircase/plan.hpp"

namespace staircase {
inline namespace v3 {

namespace detail {
struct TextBlock;
struct TextPieceAccess;
}  // namespace detail

// Where a block of `text` may end and the next begin: the first white-space byte at or after
// `at`, or text.size() when there is none (or `at` is past the end). No number holds white
// space, so a block cut there reads the very numbers the whole text holds in it. Block 0
// starts at offset 0; each later block starts where the one before ended, and the last ends at
// text.size(). Blocks may be empty or hold only white space.
[[nodiscard]] STAIRCASE_API std::size_t next_cut(std::string_view text, std::size_t at) noexcept;

// A way to read block k of a text again: the count reads at most two blocks again (the one
// whose first number is the count, when the blocks before it hold none, and the one that holds
// the n-th value strictly inside), and reads on the blocks whose summaries keep too few of their
// prefix minima to answer (summarize_text). The view stays valid until the next call.
class STAIRCASE_API BlockTexts {
 public:
  BlockTexts() = default;
  BlockTexts(const BlockTexts&) = default;
  BlockTexts& operator=(const BlockTexts&) = default;
  virtual ~BlockTexts();
  [[nodiscard]] virtual std::string_view block(std::uint64_t index) = 0;
};

// A text held in memory, cut into blocks at next_cut().
class STAIRCASE_API TextBlocks final : public BlockTexts {
 public:
  // Blocks of about `block_bytes` bytes (at least 1), each ended at white space; an empty text
  // is one empty block.
  TextBlocks(std::string_view text, std::size_t block_bytes);
  // Cut at each of `cuts` (offsets, ascending), each moved on to white space; cuts that fall
  // together make one cut.
  TextBlocks(std::string_view text, std::span<const std::size_t> cuts);

  [[nodiscard]] std::size_t size() const noexcept { return bounds_.size() - 1; }
  // Block `index`; throws std::out_of_range past the last.
  [[nodiscard]] std::string_view block(std::uint64_t index) override;
  [[nodiscard]] std::string_view operator[](std::size_t index) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> bounds_;  // where each block begins, then the text's end
};

// The summary of blocks first_block() .. end_block() - 1 of an input text: an ordered list of
// block summaries, each made once and shared, never copied. The input is a count n, then n
// values read as `std::cin >> value` reads them; a failed read makes every later value 0, a
// number out of range is its bound and fails the reads after it, and nothing after the n-th
// value counts. A block's summary holds its index, how many numbers it read, whether it ends in
// a failed read, its values' summary (as a Piece's block), and for block 0 the count.
//
// The empty summary is the identity of join(), which is associative and ordered; copying,
// moving and joining cost O(blocks). The count is read from the whole, block 0 on, by the plan
// (plan.hpp): it knows each block's number count, so which block holds the n-th value; that
// block, where it holds the n-th value strictly inside, is read again up to it by
// count(whole, texts), which is handed a way to read it.
class STAIRCASE_API TextPiece {
 public:
  TextPiece() noexcept;
  TextPiece(const TextPiece& other);
  TextPiece(TextPiece&& other) noexcept;
  TextPiece& operator=(const TextPiece& other);
  TextPiece& operator=(TextPiece&& other) noexcept;
  ~TextPiece();

  [[nodiscard]] bool empty() const noexcept { return blocks_.empty(); }
  // The blocks it holds: first_block() .. end_block() - 1 (0 and 0 when empty).
  [[nodiscard]] std::uint64_t first_block() const noexcept { return begin_; }
  [[nodiscard]] std::uint64_t end_block() const noexcept { return begin_ + blocks_.size(); }
  // Whether it holds block 0, and so the start of the input.
  [[nodiscard]] bool holds_count() const noexcept { return !empty() && begin_ == 0; }
  // The count n, where block 0 holds it and it was read.
  [[nodiscard]] std::optional<std::int64_t> n() const noexcept;
  // Whether one of its blocks ends in a failed read.
  [[nodiscard]] bool ends_in_failure() const noexcept;

  // count_input()'s result for the text made of these blocks (block 0 on), exactly. Throws
  // std::logic_error when it does not hold block 0, or when a block must be read again or read
  // on (count(whole, texts) reads it).
  [[nodiscard]] std::int64_t count() const;
  // The same, reading through `texts` the blocks that must be: std::invalid_argument for a
  // block's text of another length than its summary was read from.
  [[nodiscard]] std::int64_t count(BlockTexts& texts) const;

  // `*this = join(*this, right)`. Throws std::invalid_argument when `right` does not begin
  // where this ends (`right` being this piece among those), std::overflow_error when the numbers
  // read add up beyond INT64_MAX, std::bad_alloc when memory runs out; this summary is
  // unchanged then.
  void append(const TextPiece& right);
  // The same, taking `right`'s blocks over; `right` is left empty, unless it throws.
  void append(TextPiece&& right);

  // Whether the two hold the same blocks with the same summaries.
  friend STAIRCASE_API bool operator==(const TextPiece& a, const TextPiece& b) noexcept;

  // The byte form, magic "STCT", version 3 (docs/design.md): the first block, then each block's
  // summary. from_bytes() reads versions 2 and 3; it throws std::invalid_argument, saying which
  // check failed, on any bytes to_bytes() cannot have written.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  [[nodiscard]] static TextPiece from_bytes(std::span<const std::byte> bytes);

  // The plan's steps (plan.hpp): a header for each of its blocks, in order; the questions of
  // one of its blocks, for that block's ask; the answer of one of its blocks. Throw
  // std::invalid_argument for a block it does not hold. A block's questions may be among values
  // past the prefix minima its summary keeps: questions(ask, texts) then reads them on from the
  // block's text (texts.block(ask.block), fetched only then), questions(ask, block_text) from
  // `block_text`, that block's text, and questions(ask) throws std::logic_error.
  [[nodiscard]] std::vector<BlockHeader> headers() const;
  [[nodiscard]] std::vector<Questions> questions(const Ask& ask) const;
  [[nodiscard]] std::vector<Questions> questions(const Ask& ask, BlockTexts& texts) const;
  [[nodiscard]] std::vector<Questions> questions(const Ask& ask, std::string_view block_text) const;
  [[nodiscard]] Answer answer(const Questions& questions) const;
  // This summary with `block`'s one block in place of its own (a re-read): throws
  // std::invalid_argument unless `block` holds one block, among those of this summary.
  [[nodiscard]] TextPiece with_block(const TextPiece& block) const;
  // Block `block`'s first `most` prefix minima (its largest, descending); the lowest `most`
  // elements of its staircase (ascending), then its highest where it holds more. All of them
  // where it holds fewer. With them a planner asks and answers in the block's place where the
  // questions are few or fall outside the staircase's middle, so that neither the questions nor
  // the staircase travel. Throw std::invalid_argument for a block it does not hold.
  [[nodiscard]] std::vector<std::int64_t> prefix_minima(std::uint64_t block,
                                                        std::size_t most) const;
  [[nodiscard]] std::vector<std::int64_t> staircase(std::uint64_t block, std::size_t most) const;

 private:
  friend struct detail::TextPieceAccess;

  std::vector<std::shared_ptr<const detail::TextBlock>> blocks_;
  std::uint64_t begin_ = 0;
  std::int64_t numbers_ = 0;  // the values its blocks read, all told
};

// The summary of block `index` of an input text (cut at next_cut()). Block 0 starts the input:
// its first number is read as the count, exactly as count_input() reads it, then at most n
// values. Any other block reads every number up to its end or its first failed read. It keeps
// some thousands of the block's prefix minima (at most about 20,000; on falling values every
// value is one) and where the rest resume in its text; the count and questions(ask, texts) read
// them on only where every one kept can match before the block (the same falling run in block after
// block). Throws std::invalid_argument when `index` is UINT64_MAX, std::bad_alloc when memory runs
// out.
[[nodiscard]] STAIRCASE_API TextPiece summarize_text(std::string_view block, std::uint64_t index);
// The summary of a block read again, as the plan asks (Plan::reread()).
[[nodiscard]] STAIRCASE_API TextPiece summarize_text(std::string_view block, const ReRead& again);

// The summary of `left`'s blocks followed by `right`'s; throws as TextPiece::append does.
[[nodiscard]] STAIRCASE_API TextPiece join(const TextPiece& left, const TextPiece& right);
[[nodiscard]] STAIRCASE_API TextPiece join(TextPiece&& left, const TextPiece& right);
[[nodiscard]] STAIRCASE_API TextPiece join(TextPiece&& left, TextPiece&& right);

// The count of the whole text, reading again through `texts` the block that must be:
// whole.count(texts).
[[nodiscard]] STAIRCASE_API std::int64_t count(const TextPiece& whole, BlockTexts& texts);

}  // namespace v3
}  // namespace staircase
