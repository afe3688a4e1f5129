// The library's way into a Piece and a TextPiece: their blocks, and pieces made of blocks. Not
// installed.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "pieces/block.hpp"
#include "staircase/pieces.hpp"
#include "staircase/text_pieces.hpp"

namespace staircase::detail {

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

// The questions of `block`, the block ask.block, for `ask`; its answer to `questions`.
[[nodiscard]] std::vector<Questions> questions_of(const ValueBlock& block, const Ask& ask);
[[nodiscard]] Answer answer_of(const ValueBlock& block, const Questions& questions);

// join(left, right) of a Piece or a TextPiece: the left copied, then the right appended.
template <class P>
[[nodiscard]] P joined(const P& left, const P& right) {
  P out = left;
  out.append(right);
  return out;
}
template <class P>
[[nodiscard]] P joined(P&& left, const P& right) {
  left.append(right);
  return std::move(left);
}

// Runs the plan's steps in memory: each ask's questions, answered by the blocks asked.
template <class BlockOf>
[[nodiscard]] std::int64_t count_by_plan(const Plan& plan, BlockOf&& block_of) {
  std::vector<Answer> answers;
  for (const Ask& ask : plan.asks()) {
    for (const Questions& q : questions_of(block_of(ask.block), ask)) {
      answers.push_back(answer_of(block_of(q.to), q));
    }
  }
  for (const Questions& q : plan.questions()) answers.push_back(answer_of(block_of(q.to), q));
  return plan.count(answers);
}

}  // namespace staircase::detail
