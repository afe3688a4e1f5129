// A text's blocks counted through the public summaries: a way to read the blocks again that
// counts its reads, the count of a whole with and without it, and the plan's steps as processes
// that each keep one block's summary would run them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "staircase/plan.hpp"
#include "staircase/text_pieces.hpp"

namespace staircase::test {

// The blocks of a text as the count reads them again, each read counted.
class ListedBlocks final : public BlockTexts {
 public:
  explicit ListedBlocks(std::span<const std::string_view> blocks) : blocks_(blocks) {}
  std::string_view block(std::uint64_t index) override {
    ++reads_;
    last_ = index;
    return blocks_[static_cast<std::size_t>(index)];
  }
  [[nodiscard]] std::size_t reads() const noexcept { return reads_; }
  [[nodiscard]] std::uint64_t last() const noexcept { return last_; }

 private:
  std::span<const std::string_view> blocks_;
  std::size_t reads_ = 0;
  std::uint64_t last_ = 0;
};

// whole.count(texts); and whole.count() without them gives the same where that read no block,
// and throws std::logic_error where it did. `read`, where given, says whether it did.
inline std::int64_t count_reading(const TextPiece& whole, std::span<const std::string_view> blocks,
                                  bool* read = nullptr) {
  ListedBlocks texts(blocks);
  const std::int64_t counted = whole.count(texts);
  if (texts.reads() == 0) {
    EXPECT_EQ(whole.count(), counted);
  } else {
    EXPECT_THROW((void)whole.count(), std::logic_error);
  }
  if (read != nullptr) *read = texts.reads() != 0;
  return counted;
}

template <class T>
T through_bytes(const T& x) {
  return T::from_bytes(x.to_bytes());
}

// The count of `blocks` by the plan's steps: each block's summary made and kept by its own
// process (through the byte form), the re-reads the plan asks made there, each block's questions
// asked with its own text at hand (questions(ask, texts), and alike questions(ask, its text)),
// and only headers, asks, questions and answers between them, each through its byte form.
// questions(ask) without the text gives the same where the block's text was not read, and throws
// std::logic_error where it was. `read_on`, where given, says whether a question read a block on.
inline std::int64_t count_by_text_steps(std::span<const std::string_view> blocks,
                                        bool* read_on = nullptr) {
  std::vector<TextPiece> kept;
  std::vector<BlockHeader> headers;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    kept.push_back(through_bytes(summarize_text(blocks[k], k)));
    headers.push_back(through_bytes(kept.back().headers().at(0)));
  }
  std::optional<Plan> plan;
  for (int round = 0; round < 3; ++round) {
    plan.emplace(headers);
    if (!plan->reread()) break;
    const ReRead again = *plan->reread();
    const auto k = static_cast<std::size_t>(again.block);
    kept.at(k) = through_bytes(summarize_text(blocks[k], again));
    headers[k] = through_bytes(kept[k].headers().at(0));
  }
  if (plan->reread()) throw std::logic_error("the plan asks for a third re-read");
  std::vector<Questions> questions = plan->questions();
  bool any = false;
  for (const Ask& sent : plan->asks()) {
    const Ask ask = through_bytes(sent);
    const TextPiece& own = kept.at(static_cast<std::size_t>(ask.block));
    ListedBlocks texts(blocks);
    const std::vector<Questions> asked = own.questions(ask, texts);
    EXPECT_EQ(own.questions(ask, blocks[static_cast<std::size_t>(ask.block)]), asked);
    if (texts.reads() == 0) {
      EXPECT_EQ(own.questions(ask), asked);
    } else {
      EXPECT_EQ(texts.reads(), 1U);
      EXPECT_EQ(texts.last(), ask.block);
      EXPECT_THROW((void)own.questions(ask), std::logic_error);
      any = true;
    }
    for (const Questions& q : asked) questions.push_back(through_bytes(q));
  }
  std::vector<Answer> answers;
  answers.reserve(questions.size());
  for (const Questions& q : questions) {
    answers.push_back(through_bytes(kept.at(static_cast<std::size_t>(q.to)).answer(q)));
  }
  if (read_on != nullptr) *read_on = any;
  return plan->count(answers);
}

}  // namespace staircase::test
