// The library's way into a Piece and a TextPiece: their blocks, and pieces made of blocks. Not
// installed.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "pieces/block.hpp"
#include "staircase/pieces.hpp"
#include "staircase/text_pieces.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct PieceAccess {
  static Piece of(std::shared_ptr<const ValueBlock> block);
  static std::span<const std::shared_ptr<const ValueBlock>> blocks(const Piece& p) noexcept {
    return p.blocks_;
  }
};

struct TextPieceAccess {
  static TextPiece of(std::shared_ptr<const TextBlock> block);
  static std::span<const std::shared_ptr<const TextBlock>> blocks(const TextPiece& p) noexcept {
    return p.blocks_;
  }
};

// Reads on the values of a block whose prefix minima were cut (ValueBlock::resume), one a call:
// false when they have run out.
using MoreValues = std::function<bool(std::int64_t&)>;

// The questions of `block`, the block ask.block, for `ask`: its candidates among the prefix
// minima it kept, then, where it kept too few to know, among the values `more` reads on; throws
// std::logic_error where it must read on and `more` is empty. Its answer to `questions`.
[[nodiscard]] std::vector<Questions> questions_of(const ValueBlock& block, const Ask& ask,
                                                  const MoreValues& more = {});
[[nodiscard]] Answer answer_of(const ValueBlock& block, const Questions& questions);
// The lowest `most` elements of a block's staircase, ascending, then its highest where it holds
// more: all of them where it holds at most most + 1.
[[nodiscard]] std::vector<std::int64_t> sketch_of(const ValueBlock& block, std::size_t most);

// A Piece's byte form read back as one block (Piece::from_bytes); where `cut`, a block whose
// prefix minima were cut, the last one kept at or above its minimum.
[[nodiscard]] ValueBlock value_block_from_bytes(std::span<const std::byte> bytes, bool cut);

// join(left, right) of a Piece or a TextPiece: the left copied, then the right appended.
template <class P>
[[nodiscard]] P joined(const P& left, const P& right) {
  P out = left;
  out.append(right);
  return out;
}

// Runs the plan's steps in memory: each ask's questions, answered by the blocks asked.
// `more_of(k)` reads on block k where it was cut; `whole_of(k)` scans block k again, its whole
// staircase kept, where it kept the top alone and that does not answer its questions.
template <class BlockOf, class MoreOf, class WholeOf>
[[nodiscard]] std::int64_t count_by_plan(const Plan& plan, BlockOf&& block_of, MoreOf&& more_of,
                                         WholeOf&& whole_of) {
  std::vector<Questions> questions = plan.questions();
  for (const Ask& ask : plan.asks()) {
    const ValueBlock& block = block_of(ask.block);
    MoreValues more;
    if (block.resume != ValueBlock::kAllKept) more = more_of(ask.block);
    for (Questions& q : questions_of(block, ask, more)) questions.push_back(std::move(q));
  }
  // By the block asked, so that a block scanned again is scanned once.
  std::sort(questions.begin(), questions.end(),
            [](const Questions& a, const Questions& b) { return a.to < b.to; });
  std::vector<Answer> answers;
  answers.reserve(questions.size());
  for (auto from = questions.begin(); from != questions.end();) {
    const auto to =
        std::find_if(from, questions.end(), [&](const Questions& q) { return q.to != from->to; });
    const ValueBlock& block = block_of(from->to);
    const bool kept =
        std::all_of(from, to, [&](const Questions& q) { return block.answers(q.values); });
    if (kept) {
      for (; from != to; ++from) answers.push_back(answer_of(block, *from));
    } else {
      const ValueBlock whole = whole_of(from->to);
      for (; from != to; ++from) answers.push_back(answer_of(whole, *from));
    }
  }
  return plan.count(answers);
}
template <class BlockOf, class MoreOf>
[[nodiscard]] std::int64_t count_by_plan(const Plan& plan, BlockOf&& block_of, MoreOf&& more_of) {
  return count_by_plan(plan, block_of, more_of, [](std::uint64_t) -> ValueBlock {
    throw std::logic_error("staircase: a block without its whole staircase");
  });
}
template <class BlockOf>
[[nodiscard]] std::int64_t count_by_plan(const Plan& plan, BlockOf&& block_of) {
  return count_by_plan(plan, block_of, [](std::uint64_t) { return MoreValues{}; });
}

// Reads on a text block's values where its prefix minima were cut, from its text, which
// `text_of` gives at the first read: a text is fetched only where it is read on. Throws
// std::invalid_argument for a text of another length than the block was read from.
[[nodiscard]] MoreValues read_on(const TextBlock& block, std::function<std::string_view()> text_of);

// The count of text blocks, block 0 on, reading through `texts` (when given) the blocks the plan
// asks to read again and those it must read on past the prefix minima they kept; `whole_of(k)`
// reads block k again, its whole staircase kept, where it kept the top alone (count_by_plan).
[[nodiscard]] std::int64_t count_text_blocks(
    std::vector<std::shared_ptr<const TextBlock>> blocks, BlockTexts* texts,
    const std::function<ValueBlock(std::uint64_t)>& whole_of = {});

}  // namespace detail
}  // namespace v3
}  // namespace staircase
