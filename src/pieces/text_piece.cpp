// A TextPiece: its text blocks in order, shared, and the count read from them; the text cut
// into blocks.
#include "staircase/text_pieces.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "pieces/block.hpp"
#include "pieces/piece_access.hpp"
#include "reading/space.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
// Cuts a text at whitespace into blocks, summarizes each block, and turns a run of adjacent
// summaries back into one count. Summaries are appended in block order and share their blocks
// through pointers to const, so a re-read puts a new block in place of an old one instead of
// changing it. Counting needs block 0 at the front: a Plan built from the blocks' headers either
// settles the count or names a block to read again, and then the planning repeats. Where a block
// kept just part of its prefix minima, the remaining values are read from its text on demand.
inline namespace v3 {

using detail::TextBlock;

namespace detail {

// Index and size are taken before the move, since `block` is null after it. `begin_` and
// `numbers_` have to agree with `blocks_`, as append and with_block compute from them.
TextPiece TextPieceAccess::of(std::shared_ptr<const TextBlock> block) {
  TextPiece p;
  p.begin_ = block->index;
  p.numbers_ = block->values.size;
  p.blocks_.push_back(std::move(block));
  return p;
}

}  // namespace detail

namespace {

using Blocks = std::vector<std::shared_ptr<const TextBlock>>;

std::vector<BlockHeader> headers_of(const Blocks& blocks) {
  std::vector<BlockHeader> headers;
  headers.reserve(blocks.size());
  for (const auto& b : blocks) headers.push_back(detail::header_of(*b));
  return headers;
}

}  // namespace

namespace {

// A block's values from where its prefix minima were cut, its text fetched at the first read: at
// most as many as it read after the cut, the failed read's value among them.
class ReadOn {
 public:
  ReadOn(const TextBlock& block, std::function<std::string_view()> text_of)
      : state_(std::make_shared<State>()) {
    state_->text_of = std::move(text_of);
    state_->index = block.index;
    state_->resume = block.values.resume;
    state_->bytes = block.text_bytes;
    // The values still to hand out: a block of 10 values cut after 7 leaves 3.
    state_->left = block.values.size - block.values.resume_values;
  }

  // Gives the next value after the cut in `v`, or false once there are none; `v` is left untouched
  // on false. The first call fetches the text and builds the reader, so a block whose values are
  // never asked for costs no fetch.
  bool operator()(std::int64_t& v) const {
    State& s = *state_;
    if (!s.reader) {
      const std::string_view text = s.text_of();
      // `resume` is a byte offset into the text the summary was read from, so a text of another
      // length is refused before the offset is used.
      if (text.size() != s.bytes) {
        throw std::invalid_argument("staircase: block " + std::to_string(s.index) + "'s text is " +
                                    std::to_string(text.size()) +
                                    " bytes, where its summary was read from " +
                                    std::to_string(s.bytes));
      }
      s.reader.emplace(text.substr(s.resume));
    }
    // The text may go on past what the block read, for example where a limit stopped it, so the
    // budget ends the values and not just the end of the text.
    if (s.left == 0) return false;
    const ReadResult r = s.reader->next();
    if (r.status == ReadStatus::end) return false;
    --s.left;
    v = r.value;
    if (r.status != ReadStatus::ok) s.left = 0;  // a failed read's value is the last
    return true;
  }

 private:
  struct State {
    std::function<std::string_view()> text_of;
    std::optional<Reader> reader;
    std::uint64_t index = 0;
    std::size_t resume = 0;
    std::size_t bytes = 0;
    std::int64_t left = 0;
  };
  // Held by pointer so that copies of this callable advance one reader together, and so that the
  // const call operator can change it.
  std::shared_ptr<State> state_;
};

}  // namespace

detail::MoreValues detail::read_on(const TextBlock& block,
                                   std::function<std::string_view()> text_of) {
  return ReadOn(block, std::move(text_of));
}

namespace {

// Reads on block `k` through `texts`, or not at all without them.
detail::MoreValues more_through(const TextBlock& block, BlockTexts* texts) {
  if (texts == nullptr) return {};
  // Captures the block's index and not the block, so the callable stays usable if the block is
  // replaced. `texts` must outlive it.
  return detail::read_on(block, [texts, k = block.index] { return texts->block(k); });
}

}  // namespace

// Plans from the headers alone, and re-reads through `texts` while the plan names a block.
// `blocks` is taken by value, so replacements stay in this call and the caller's summary keeps its
// own blocks. Positions serve as block indices here, so the first entry must be block 0; both
// count methods check holds_count() first.
std::int64_t detail::count_text_blocks(Blocks blocks, BlockTexts* texts,
                                       const std::function<ValueBlock(std::uint64_t)>& whole_of) {
  std::vector<BlockHeader> headers = headers_of(blocks);
  for (int round = 0;; ++round) {
    const Plan plan(headers);
    if (!plan.reread()) {
      return count_by_plan(
          plan,
          [&](std::uint64_t k) -> const ValueBlock& {
            // The explicit return type keeps this a reference; a deduced one would copy the whole
            // ValueBlock.
            return blocks[static_cast<std::size_t>(k)]->values;
          },
          [&](std::uint64_t k) {
            return more_through(*blocks[static_cast<std::size_t>(k)], texts);
          },
          whole_of);
    }
    const ReRead& again = *plan.reread();
    if (texts == nullptr) {
      throw std::logic_error("staircase::TextPiece::count: block " + std::to_string(again.block) +
                             " must be read again: count(whole, texts) reads it");
    }
    // Rounds 0 and 1 may each replace one block; a plan that still asks in round 2 is an error,
    // which bounds the loop.
    if (round == 2) throw std::logic_error("staircase::TextPiece::count: a third re-read");
    auto block = std::make_shared<const TextBlock>(
        read_text_block(texts->block(again.block), again.block, again.head, again.limit,
                        best_kernel(), kKeptMinima));
    // The header is taken before the pointer is moved away. Header and block must change together,
    // or the next plan would describe a block that is no longer there.
    headers[static_cast<std::size_t>(again.block)] = header_of(*block);
    blocks[static_cast<std::size_t>(again.block)] = std::move(block);
  }
}

namespace {

// Compares by content. The value of a count that was never read is ignored, as to_bytes writes it
// as 0 whatever it holds.
bool same_block(const TextBlock& a, const TextBlock& b) noexcept {
  const auto same_read = [](ReadResult x, ReadResult y) {
    return x.status == y.status && (x.status == ReadStatus::end || x.value == y.value);
  };
  const auto ka = a.values.keys();
  const auto kb = b.values.keys();
  // The last std::equal takes no end for `kb` and reads as many keys as `ka` has, so it relies on
  // the comparisons before it having failed for blocks of different sizes.
  return a.index == b.index && a.head == b.head && same_read(a.count, b.count) &&
         a.failed == b.failed && a.limit == b.limit && a.text_bytes == b.text_bytes &&
         a.values.resume == b.values.resume && a.values.resume_values == b.values.resume_values &&
         a.values.size == b.values.size && a.values.zero == b.values.zero &&
         a.values.inner == b.values.inner && a.values.minima == b.values.minima &&
         std::equal(ka.begin(), ka.end(), kb.begin(), kb.end());
}

}  // namespace

BlockTexts::~BlockTexts() = default;

// Block i spans bounds_[i] to bounds_[i + 1]. With "12 345 6" and 4 bytes a block, the first cut
// falls inside 345 and moves on to the space at 6; the 2 bytes left fit in one step, so the bounds
// are 0, 6, 8 and the blocks "12 345" and " 6".
TextBlocks::TextBlocks(std::string_view text, std::size_t block_bytes) : text_(text), bounds_{0} {
  // A step of 0 would leave the last bound where it is and the loop would not end.
  const std::size_t step = std::max<std::size_t>(block_bytes, 1);
  while (bounds_.back() < text.size()) {
    const std::size_t at = bounds_.back();
    // Comparing the remaining length with the step avoids computing at + step when it could
    // overflow, as with a huge `block_bytes`.
    bounds_.push_back(next_cut(text, text.size() - at > step ? at + step : text.size()));
  }
  if (bounds_.size() == 1) bounds_.push_back(0);  // an empty text: one empty block
}

// Moves each wanted cut forward to whitespace and drops those that would make an empty block or
// reach the end. For "12 345 6" and cuts 4, 5, 7: 4 moves to 6, 5 lands on 6 again and is dropped,
// 7 runs to the end and is dropped, giving bounds 0, 6, 8. An empty text gives one empty block.
TextBlocks::TextBlocks(std::string_view text, std::span<const std::size_t> cuts)
    : text_(text), bounds_{0} {
  for (const std::size_t cut : cuts) {
    const std::size_t at = next_cut(text, std::max(cut, bounds_.back()));
    if (at > bounds_.back() && at < text.size()) bounds_.push_back(at);
  }
  bounds_.push_back(text.size());
}

// Requires index < size(); nothing is checked here, unlike in block().
std::string_view TextBlocks::operator[](std::size_t index) const {
  return text_.substr(bounds_[index], bounds_[index + 1] - bounds_[index]);
}

std::string_view TextBlocks::block(std::uint64_t index) {
  // Compared before the cast below, which could cut off high bits where size_t is narrower than 64
  // bits.
  if (index >= size()) {
    throw std::out_of_range("staircase::TextBlocks: block " + std::to_string(index) + " of " +
                            std::to_string(size()));
  }
  return (*this)[static_cast<std::size_t>(index)];
}

// The first whitespace at or after `at`, or the text's length, also when `at` is past the end.
// Cutting there never splits a number; the whitespace itself starts the next block.
std::size_t next_cut(std::string_view text, std::size_t at) noexcept {
  while (at < text.size() && !detail::is_space(text[at])) ++at;
  return std::min(at, text.size());
}

TextPiece::TextPiece() noexcept = default;
TextPiece::TextPiece(const TextPiece&) = default;
TextPiece::TextPiece(TextPiece&&) noexcept = default;
TextPiece& TextPiece::operator=(const TextPiece&) = default;
TextPiece& TextPiece::operator=(TextPiece&&) noexcept = default;
TextPiece::~TextPiece() = default;

// Empty without block 0 or when no count was read. A count whose read failed is still returned,
// since the status is tested for `end` alone.
std::optional<std::int64_t> TextPiece::n() const noexcept {
  if (!holds_count() || blocks_.front()->count.status == ReadStatus::end) return std::nullopt;
  return blocks_.front()->count.value;
}

bool TextPiece::ends_in_failure() const noexcept {
  return std::any_of(blocks_.begin(), blocks_.end(), [](const auto& b) { return b->failed; });
}

// Has no texts to go back to, so it throws std::logic_error when the plan wants a block read
// again.
std::int64_t TextPiece::count() const {
  if (!holds_count()) {
    throw std::logic_error("staircase::TextPiece::count: the summary does not hold block 0");
  }
  return detail::count_text_blocks(blocks_, nullptr);
}

std::int64_t TextPiece::count(BlockTexts& texts) const {
  if (!holds_count()) {
    throw std::logic_error("staircase::TextPiece::count: the summary does not hold block 0");
  }
  return detail::count_text_blocks(blocks_, &texts);
}

std::int64_t count(const TextPiece& whole, BlockTexts& texts) { return whole.count(texts); }

// Needs `right` to start where this summary ends; an empty side is accepted whatever the other
// begins at. Appending a non-empty summary to itself fails that test, so the insert below never
// copies from the vector it grows.
void TextPiece::append(const TextPiece& right) {
  if (right.empty()) return;
  if (empty()) {
    *this = right;
    return;
  }
  if (right.begin_ != end_block()) {
    throw std::invalid_argument("staircase::TextPiece::append: the right summary begins at block " +
                                std::to_string(right.begin_) + ", not at block " +
                                std::to_string(end_block()) + " where the left ends");
  }
  // Summed before anything changes, so an overflow leaves this summary as it was.
  const std::int64_t numbers = detail::add_sizes(numbers_, right.numbers_);
  // Doubling: appending k summaries in order moves each pointer a constant number of times.
  if (blocks_.capacity() < blocks_.size() + right.blocks_.size()) {
    blocks_.reserve(std::max(2 * blocks_.capacity(), blocks_.size() + right.blocks_.size()));
  }
  blocks_.insert(blocks_.end(), right.blocks_.begin(), right.blocks_.end());
  numbers_ = numbers;
}

void TextPiece::append(TextPiece&& right) {
  if (this == &right) {
    append(static_cast<const TextPiece&>(right));  // refused: not adjacent
    return;
  }
  append(static_cast<const TextPiece&>(right));
  // Reached only if the append succeeded; when it throws, `right` keeps its blocks.
  right = TextPiece();
}

TextPiece join(TextPiece&& left, TextPiece&& right) {
  left.append(std::move(right));
  return std::move(left);
}

TextPiece join(const TextPiece& left, const TextPiece& right) {
  return detail::joined(left, right);
}

TextPiece join(TextPiece&& left, const TextPiece& right) {
  // Appended in place: `right` may be `left` itself, which a move into a copy would empty first.
  left.append(right);
  return std::move(left);
}

// Blocks shared by both sides match by pointer, without comparing their keys; others are compared
// by content.
bool operator==(const TextPiece& a, const TextPiece& b) noexcept {
  return a.begin_ == b.begin_ && a.numbers_ == b.numbers_ &&
         std::equal(a.blocks_.begin(), a.blocks_.end(), b.blocks_.begin(), b.blocks_.end(),
                    [](const auto& x, const auto& y) { return x == y || same_block(*x, *y); });
}

std::vector<BlockHeader> TextPiece::headers() const { return headers_of(blocks_); }

namespace {

const TextBlock& block_at(const Blocks& blocks, std::uint64_t begin, std::uint64_t index,
                          const char* who) {
  // The first test keeps index - begin from wrapping below zero. With begin 5 and 3 blocks,
  // indices 5 to 7 pass.
  if (index < begin || index - begin >= blocks.size()) {
    throw std::invalid_argument(std::string(who) + ": block " + std::to_string(index) +
                                " is not among the summary's blocks");
  }
  return *blocks[static_cast<std::size_t>(index - begin)];
}

}  // namespace

std::vector<Questions> TextPiece::questions(const Ask& ask) const {
  return detail::questions_of(
      block_at(blocks_, begin_, ask.block, "staircase::TextPiece::questions").values, ask);
}

std::vector<Questions> TextPiece::questions(const Ask& ask, BlockTexts& texts) const {
  const TextBlock& block = block_at(blocks_, begin_, ask.block, "staircase::TextPiece::questions");
  return detail::questions_of(block.values, ask, more_through(block, &texts));
}

// `block_text` must be the text of block `ask.block` alone, not the whole input; a different
// length throws once a value past the cut is read.
std::vector<Questions> TextPiece::questions(const Ask& ask, std::string_view block_text) const {
  const TextBlock& block = block_at(blocks_, begin_, ask.block, "staircase::TextPiece::questions");
  return detail::questions_of(block.values, ask,
                              detail::read_on(block, [block_text] { return block_text; }));
}

Answer TextPiece::answer(const Questions& q) const {
  return detail::answer_of(block_at(blocks_, begin_, q.to, "staircase::TextPiece::answer").values,
                           q);
}

// Gives the kept minima, at most `most` of them, so a block that was cut may have more than are
// returned.
std::vector<std::int64_t> TextPiece::prefix_minima(std::uint64_t block, std::size_t most) const {
  const std::vector<std::int64_t>& minima =
      block_at(blocks_, begin_, block, "staircase::TextPiece::prefix_minima").values.minima;
  return {minima.begin(),
          minima.begin() + static_cast<std::ptrdiff_t>(std::min(most, minima.size()))};
}

std::vector<std::int64_t> TextPiece::staircase(std::uint64_t block, std::size_t most) const {
  return detail::sketch_of(
      block_at(blocks_, begin_, block, "staircase::TextPiece::staircase").values, most);
}

// Returns a copy with one block replaced by the block of the same index; the others stay shared
// and this summary is unchanged.
TextPiece TextPiece::with_block(const TextPiece& block) const {
  if (block.blocks_.size() != 1) {
    throw std::invalid_argument("staircase::TextPiece::with_block: not one block");
  }
  const TextBlock& old =
      block_at(blocks_, begin_, block.begin_, "staircase::TextPiece::with_block");
  TextPiece p = *this;
  // The old block's size goes out before the new one's comes in: 10 numbers with a block of 4
  // replaced by one of 6 make 12. In the other order the sum could overflow although the result
  // fits.
  const std::int64_t numbers = detail::add_sizes(numbers_ - old.values.size, block.numbers_);
  p.blocks_[static_cast<std::size_t>(block.begin_ - begin_)] = block.blocks_.front();
  p.numbers_ = numbers;
  return p;
}

// Block 0 is read as the input's start and others as plain values, with no limit. UINT64_MAX is
// refused because the index after it would wrap to 0.
TextPiece summarize_text(std::string_view block, std::uint64_t index) {
  if (index == UINT64_MAX) {
    throw std::invalid_argument("staircase::summarize_text: block index UINT64_MAX");
  }
  return detail::TextPieceAccess::of(std::make_shared<const TextBlock>(
      detail::read_text_block(block, index, index == 0, 0, best_kernel(), detail::kKeptMinima)));
}

TextPiece summarize_text(std::string_view block, const ReRead& again) {
  // Accepted are a head with limit 0, also at a later block, and a non-head after block 0 with a
  // limit of 1 or more. So block 2 as a head with limit 0 passes, as does block 2 as a non-head
  // with limit 5, while block 0 as a non-head is refused.
  if (again.block == UINT64_MAX || again.limit < 0 || (again.head && again.limit != 0) ||
      (!again.head && (again.limit == 0 || again.block == 0))) {
    throw std::invalid_argument(
        "staircase::summarize_text: a re-read is of a head without a limit, or of a block after "
        "block 0 with a limit of at least 1");
  }
  return detail::TextPieceAccess::of(std::make_shared<const TextBlock>(detail::read_text_block(
      block, again.block, again.head, again.limit, best_kernel(), detail::kKeptMinima)));
}

}  // namespace v3
}  // namespace staircase
