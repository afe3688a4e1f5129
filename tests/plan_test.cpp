// The plan's steps against the brute-force count at random cuts, every step through its byte
// form; the summaries joined onto themselves; the joins and byte forms at INT64_MAX values and
// one past; counts over any 64-bit integer type.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/brute_force.hpp"
#include "models/stream_model.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"
#include "staircase/plan.hpp"
#include "staircase/text_pieces.hpp"

namespace staircase {
namespace {

using Values = std::vector<std::int64_t>;

template <class T>
T travelled(const T& x) {
  return T::from_bytes(x.to_bytes());
}

// The count of blocks summarised apart, only headers, asks, questions and answers between them,
// each through its byte form, as processes would send them.
std::int64_t count_by_steps(const std::vector<Piece>& blocks) {
  std::vector<BlockHeader> headers;
  for (std::size_t k = 0; k < blocks.size(); ++k) headers.push_back(travelled(blocks[k].header(k)));
  const Plan plan(headers);
  std::vector<Answer> answers;
  std::vector<Questions> questions = plan.questions();
  for (const Ask& ask : plan.asks()) {
    for (const Questions& q :
         blocks.at(static_cast<std::size_t>(ask.block)).questions(travelled(ask))) {
      questions.push_back(travelled(q));
    }
  }
  answers.reserve(questions.size());
  for (const Questions& q : questions)
    answers.push_back(travelled(blocks.at(static_cast<std::size_t>(q.to)).answer(q)));
  return plan.count(answers);
}

// Values of a few shapes: random over a small or wide range, runs rising or falling, and the
// same falling run again and again (the plan's worst case).
Values shaped(std::mt19937_64& rng, int shape, std::size_t size) {
  Values v(size);
  for (std::size_t i = 0; i < size; ++i) {
    switch (shape) {
      case 0:
        v[i] = static_cast<std::int64_t>(rng() % 7) - 3;
        break;
      case 1:
        v[i] = static_cast<std::int64_t>(rng());
        break;
      case 2:
        v[i] = static_cast<std::int64_t>(i / 3) - static_cast<std::int64_t>(rng() % 2);
        break;
      case 3:
        v[i] = -static_cast<std::int64_t>(i) + static_cast<std::int64_t>(rng() % 3);
        break;
      default:
        v[i] = static_cast<std::int64_t>(5 - i % 5);
        break;
    }
  }
  return v;
}

TEST(Plan, StepsMatchTheBruteForceAtRandomCuts) {
  std::mt19937_64 rng(421);
  for (int round = 0; round < 3000; ++round) {
    const Values values = shaped(rng, round % 5, static_cast<std::size_t>(rng() % 40));
    std::vector<Piece> blocks;
    Piece joined;
    for (std::size_t from = 0; from < values.size();) {
      const std::size_t to =
          std::min(values.size(), from + 1 + static_cast<std::size_t>(rng() % 8));
      // Now and then a block that is itself joined from two.
      const std::size_t mid = from + (to - from) / 2;
      Piece block = rng() % 3 == 0 ? join(summarize(std::span(values).subspan(from, mid - from)),
                                          summarize(std::span(values).subspan(mid, to - mid)))
                                   : summarize(std::span(values).subspan(from, to - from));
      joined.append(block);
      blocks.push_back(std::move(block));
      from = to;
    }
    const std::int64_t expected = test::brute_force_count(values);
    ASSERT_EQ(count_by_steps(blocks), expected) << round;
    ASSERT_EQ(joined.count(), expected) << round;
    ASSERT_EQ(travelled(joined).count(), expected) << round;
  }
}

// The same falling run in every block: a question for each value, each block's staircase one
// element.
TEST(Plan, TheWorstCaseAsksEveryValueOfTinyStaircases) {
  Values run = {9, 8, 7, 6, 5};
  std::vector<Piece> blocks(50, summarize(run));
  Values all;
  for (int k = 0; k < 50; ++k) all.insert(all.end(), run.begin(), run.end());
  ASSERT_EQ(count_by_steps(blocks), test::brute_force_count(all));
  std::vector<BlockHeader> headers;
  for (std::size_t k = 0; k < blocks.size(); ++k) headers.push_back(blocks[k].header(k));
  const Plan plan(headers);
  ASSERT_EQ(plan.asks().size(), 49U);
  for (const Ask& ask : plan.asks()) EXPECT_EQ(ask.earlier.size(), 1U);
}

// Every earlier block of every ask is asked, even one the block's values do not reach (block 3's
// 9 reaches block 2 and its 1 block 0, none block 1), and the count needs each answer once: one
// left out, given twice or between blocks not paired is refused; an ask naming too few earlier
// blocks for the values is refused.
TEST(Plan, EveryAnswerIsNeededOnce) {
  const std::vector<Values> parts = {{1}, {2}, {3}, {9, 1}};
  std::vector<BlockHeader> headers;
  std::vector<Piece> blocks;
  for (const Values& part : parts) {
    blocks.push_back(summarize(part));
    headers.push_back(blocks.back().header(headers.size()));
  }
  const Plan plan(headers);
  std::vector<Answer> answers;
  bool unreached = false;
  for (const Ask& ask : plan.asks()) {
    const std::vector<Questions> questions =
        blocks.at(static_cast<std::size_t>(ask.block)).questions(ask);
    ASSERT_EQ(questions.size(), ask.earlier.size());
    for (const Questions& q : questions) {
      unreached = unreached || q.values.empty();
      answers.push_back(blocks.at(static_cast<std::size_t>(q.to)).answer(q));
    }
  }
  ASSERT_TRUE(unreached);
  ASSERT_EQ(plan.count(answers), test::brute_force_count(Values{1, 2, 3, 9, 1}));
  // An ask that names too few earlier blocks for the block's values (its 1 is below block 2's 3).
  EXPECT_THROW((void)blocks[3].questions(Ask{3, 1, {{2, 3}}}), std::invalid_argument);
  for (std::size_t k = 0; k < answers.size(); ++k) {
    std::vector<Answer> fewer = answers;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
    EXPECT_THROW((void)plan.count(fewer), std::invalid_argument) << "answer " << k << " left out";
    std::vector<Answer> twice = answers;
    twice.push_back(answers[k]);
    EXPECT_THROW((void)plan.count(twice), std::invalid_argument) << "answer " << k << " twice";
    std::vector<Answer> moved = answers;
    moved[k].to = moved[k].to == 0 ? 1 : 0;
    if (moved[k].to < moved[k].from) {
      EXPECT_THROW((void)plan.count(moved), std::invalid_argument) << "answer " << k << " moved";
    }
  }
}

// An ask (as from the byte form) that names no earlier block a value can take is refused, not
// run off its list of blocks.
TEST(Plan, AsksThatReachNoBlockForAValueAreRefused) {
  const Piece block = summarize(Values{5, 3});
  const Ask reaches = {1, 0, {{0, 3}}};
  EXPECT_EQ(block.questions(reaches).size(), 1U);
  const Ask short_of_three = {1, 0, {{0, 4}}};
  EXPECT_THROW((void)block.questions(travelled(short_of_three)), std::invalid_argument);
  const TextPiece text = summarize_text(" 5 3", 1);
  EXPECT_THROW((void)text.questions(short_of_three), std::invalid_argument);
}

// A summary appended to itself, or joined with itself moved, is the summary of its values twice.
TEST(Piece, JoinedWithItselfIsItsValuesTwice) {
  const Values w = {5, 3, 7, 3, 9, 1, 4, 4, 8};
  Values twice = w;
  twice.insert(twice.end(), w.begin(), w.end());
  Values thrice = twice;
  thrice.insert(thrice.end(), w.begin(), w.end());
  Piece r = summarize(w);
  r.append(r);
  EXPECT_EQ(r.count(), test::brute_force_count(twice));
  EXPECT_TRUE(r == summarize(twice));
  r.append(summarize(w));
  EXPECT_EQ(r.count(), test::brute_force_count(thrice));
  Piece s = summarize(w);
  const Piece moved = join(std::move(s), s);
  EXPECT_EQ(moved.count(), test::brute_force_count(twice));
  EXPECT_TRUE(moved == summarize(twice));
  Piece u = join(summarize(w), summarize(w));
  u.append(u);
  Values four = twice;
  four.insert(four.end(), twice.begin(), twice.end());
  EXPECT_EQ(u.count(), test::brute_force_count(four));
}

// A piece of `size` values, all 1, from the byte form.
Piece ones(std::uint64_t size) {
  std::vector<std::byte> bytes = summarize(Values{1, 1}).to_bytes();
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<std::byte>(size >> (8 * i));
  for (std::size_t i = 0; i < 8; ++i) bytes[16 + i] = static_cast<std::byte>((size - 1) >> (8 * i));
  return Piece::from_bytes(bytes);
}

TEST(Piece, SizesAtAndPastTheLargest) {
  const Piece most = ones(static_cast<std::uint64_t>(INT64_MAX));
  EXPECT_EQ(most.size(), INT64_MAX);
  EXPECT_EQ(most.count(), 1);
  const Piece half = ones(static_cast<std::uint64_t>(INT64_MAX) / 2);
  const Piece rest =
      ones(static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(INT64_MAX) / 2);
  const Piece joined = join(half, rest);  // INT64_MAX exactly
  EXPECT_EQ(joined.size(), INT64_MAX);
  EXPECT_EQ(joined.count(), 1);
  EXPECT_THROW((void)join(joined, summarize(Values{1})), std::overflow_error);  // one past
  Piece self = half;
  EXPECT_NO_THROW(self.append(self));  // 2 (INT64_MAX / 2) = INT64_MAX - 1
  EXPECT_THROW(self.append(self), std::overflow_error);
  EXPECT_EQ(self.size(), INT64_MAX - 1);  // unchanged
  std::vector<std::byte> past = summarize(Values{1, 1}).to_bytes();
  for (std::size_t i = 0; i < 8; ++i) past[8 + i] = std::byte{0xff};
  EXPECT_THROW((void)Piece::from_bytes(past), std::invalid_argument);  // 2^64 - 1
  // The plan's headers: sizes past INT64_MAX in all are refused, one by one at INT64_MAX taken.
  std::vector<BlockHeader> headers = {most.header(0), summarize(Values{1}).header(1)};
  EXPECT_THROW((void)Plan(headers), std::overflow_error);
  headers.pop_back();
  EXPECT_EQ(Plan(headers).count({}), 1);
}

TEST(TextPiece, BlocksReadingPastTheLargestAreRefused) {
  // A text block of INT64_MAX numbers, made through the byte form.
  const TextPiece small = summarize_text(" 1 1", 1);
  std::vector<std::byte> bytes = small.to_bytes();
  // The block's values, a Piece's byte form, start after the first block and the number of
  // blocks (8 + 8 after the magic and version) and the block's flags, status, count, limit, cut
  // and length (1 + 1 + 8 + 8 + 24 + 8); its size and inner matches follow its magic and version.
  const std::size_t piece = 8 + 16 + 50;
  const auto put = [&](std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::byte>(v >> (8 * i));
  };
  put(piece + 8, static_cast<std::uint64_t>(INT64_MAX));
  put(piece + 16, static_cast<std::uint64_t>(INT64_MAX) - 1);
  const TextPiece most = TextPiece::from_bytes(bytes);
  ASSERT_EQ(most.headers().at(0).values, INT64_MAX);
  const TextPiece next = summarize_text(" 1", 2);
  EXPECT_THROW((void)join(most, next), std::overflow_error);
  std::vector<std::byte> joined = join(most, TextPiece{}).to_bytes();
  EXPECT_NO_THROW((void)TextPiece::from_bytes(joined));
  // Two such blocks in one byte form: refused.
  std::vector<std::byte> doubled = bytes;
  const std::vector<std::byte> block(bytes.begin() + 24, bytes.end());
  doubled[16] = std::byte{2};
  doubled.insert(doubled.end(), block.begin(), block.end());
  EXPECT_THROW((void)TextPiece::from_bytes(doubled), std::invalid_argument);
}

TEST(TextPiece, JoinedWithItselfIsRefused) {
  TextPiece x = join(summarize_text("3 1", 0), summarize_text(" 2 1", 1));
  const TextPiece before = x;
  EXPECT_THROW(x.append(x), std::invalid_argument);
  EXPECT_TRUE(x == before);
  // A refused join leaves the piece it was to take over as it was.
  EXPECT_THROW((void)join(std::move(x), x), std::invalid_argument);
  EXPECT_TRUE(x == before);  // NOLINT(bugprone-use-after-move)
}

TEST(Count, AnyIntegerTypeOfSixtyFourBits) {
  const std::vector<long long> ll = {5, 1, 2, 1, 0, 1};
  EXPECT_EQ(count(ll), 4);
  EXPECT_EQ(count(ll, 4), 4);
#if LONG_MAX == INT64_MAX  // long is 32 bits on 32-bit targets
  const std::vector<long> l = {5, 1, 2, 1, 0, 1};
  EXPECT_EQ(count(l, Threads::all()), 4);
#endif
  EXPECT_EQ(summarize(ll).count(), 4);
  EXPECT_THROW((void)count(ll, -1), std::invalid_argument);
}

}  // namespace
}  // namespace staircase
