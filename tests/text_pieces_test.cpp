#include "staircase/text_pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/stream_model.hpp"
#include "staircase/count.hpp"
#include "support/cases.hpp"
#include "support/text_pieces.hpp"
#include "support/text_steps.hpp"

namespace staircase {
inline namespace v3 {
namespace {

std::size_t below(std::mt19937_64& rng, std::size_t bound) {
  return static_cast<std::size_t>(rng() % bound);
}

// A text cut into blocks where next_cut() allows, at the offsets asked for (a block may be
// empty, or white space only).
std::vector<std::string_view> blocks_at(std::string_view text, std::vector<std::size_t> offsets) {
  std::sort(offsets.begin(), offsets.end());
  std::vector<std::string_view> blocks;
  std::size_t from = 0;
  for (const std::size_t offset : offsets) {
    const std::size_t to = next_cut(text, std::max(offset, from));
    blocks.push_back(text.substr(from, to - from));
    from = to;
  }
  blocks.push_back(text.substr(from));
  return blocks;
}

std::vector<std::string_view> random_blocks(std::mt19937_64& rng, std::string_view text) {
  std::vector<std::size_t> offsets(below(rng, 12));
  for (std::size_t& offset : offsets) offset = below(rng, text.size() + 2);
  return blocks_at(text, offsets);
}

// Through the byte form and back, now and then: a summary that travels is the same summary.
TextPiece maybe_travel(std::mt19937_64& rng, const TextPiece& piece) {
  if (rng() % 3 != 0) return piece;
  TextPiece back = TextPiece::from_bytes(piece.to_bytes());
  EXPECT_TRUE(back == piece);
  return back;
}

// The summaries of blocks from..to - 1 joined in a random tree.
TextPiece joined_tree(std::mt19937_64& rng, const std::vector<TextPiece>& leaves, std::size_t from,
                      std::size_t to) {
  if (to - from == 1) return maybe_travel(rng, leaves[from]);
  const std::size_t split = from + 1 + below(rng, to - from - 1);
  TextPiece left = joined_tree(rng, leaves, from, split);
  TextPiece right = joined_tree(rng, leaves, split, to);
  switch (rng() % 3) {
    case 0:
      return join(std::move(left), right);
    case 1:
      return join(std::move(left), std::move(right));
    default:
      return join(left, right);
  }
}

// The count of a whole through a way to read its blocks again (and without it, where it read
// none).
std::int64_t counted(const TextPiece& whole, const std::vector<std::string_view>& blocks) {
  return test::count_reading(whole, blocks);
}

// The count of a text through its blocks: summarised, joined in a random tree, counted with a
// way to read its blocks again.
std::int64_t count_in_blocks(std::mt19937_64& rng, const std::vector<std::string_view>& blocks) {
  std::vector<TextPiece> leaves;
  for (std::size_t i = 0; i < blocks.size(); ++i) leaves.push_back(summarize_text(blocks[i], i));
  return counted(joined_tree(rng, leaves, 0, leaves.size()), blocks);
}

std::string show(const std::vector<std::string_view>& blocks) {
  std::string out;
  for (const std::string_view block : blocks) out += test::describe(block.substr(0, 60)) + " | ";
  return out;
}

// " top top-1 .. 1": more prefix minima than a summary keeps, where top is 20,000.
const std::string& falling_values() {
  static const std::string text = [] {
    std::string out;
    for (int v = 20'000; v >= 1; --v) out += ' ' + std::to_string(v);
    return out;
  }();
  return text;
}

// Every case of the table, cut once at every offset, and in random blocks, against the stream.
TEST(TextPiece, CaseTableAtEveryCut) {
  std::mt19937_64 rng(61);
  for (const test::CountCase& c : test::all_count_cases()) {
    for (const std::string& text : test::case_texts(c)) {
      if (text.size() <= 300) {
        for (std::size_t cut = 0; cut <= text.size() + 1; ++cut) {
          const std::vector<std::string_view> blocks = blocks_at(text, {cut});
          ASSERT_EQ(count_in_blocks(rng, blocks), c.count) << show(blocks) << c.why;
        }
      }
      for (int round = 0; round < 8; ++round) {
        const std::vector<std::string_view> blocks = random_blocks(rng, text);
        ASSERT_EQ(count_in_blocks(rng, blocks), c.count) << show(blocks) << c.why;
      }
    }
  }
}

// Falling runs, where every value is a prefix minimum of its block: a summary keeps some
// thousands of them and reads the rest on from the block's text only where every one it keeps
// can match before it, as where each block holds the same run. Runs of 20,000 values, longer
// than the minima a block keeps; the text is the count, then the runs, each value after a space.
struct FallingText {
  const char* what;
  std::int64_t n;
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // each falling from first to second
  std::string inside;  // where not empty: put in the third run, halfway down
  // Cut where each run begins: whether the count then reads a block on (or again), and whether
  // a block's questions read it on.
  bool count_reads;
  bool questions_read;
};

std::string falling_text(const FallingText& f, std::vector<std::size_t>& run_starts) {
  std::string text = std::to_string(f.n);
  for (std::size_t r = 0; r < f.runs.size(); ++r) {
    run_starts.push_back(text.size());
    const auto [from, to] = f.runs[r];
    for (std::int64_t v = from; v >= to; --v) {
      text += ' ' + std::to_string(v);
      if (r == 2 && !f.inside.empty() && v == (from + to) / 2) text += ' ' + f.inside;
    }
  }
  return text;
}

TEST(TextPiece, FallingRunsAtRandomCutsReadOnWhereTheyMust) {
  constexpr std::int64_t kRun = 20'000;
  const std::pair<std::int64_t, std::int64_t> same = {kRun, 1};
  const FallingText texts[] = {
      {"one fall", 4 * kRun, {{4 * kRun, 1}}, "", false, false},
      {"runs each below the last",
       4 * kRun,
       {{4 * kRun, 3 * kRun + 1}, {3 * kRun, 2 * kRun + 1}, {2 * kRun, kRun + 1}, {kRun, 1}},
       "",
       false,
       false},
      {"a run falling past the one before, where it no longer matches",
       kRun / 2 + kRun,
       {{kRun, kRun / 2 + 1}, same},
       "",
       false,
       false},
      {"the same run in every block", 4 * kRun, {same, same, same, same}, "", true, true},
      {"the same run, each ending higher",
       4 * kRun,
       {{kRun, 1}, {kRun, 2}, {kRun, 3}, {kRun, 4}},
       "",
       true,
       true},
      {"the same run, its minimum twice",
       4 * kRun + 1,
       {{kRun, 1}, {kRun, 1}, {1, 1}, {kRun, 1}, {kRun, 1}},
       "",
       true,
       true},
      {"the same run, a failed read in the third",
       4 * kRun,
       {same, same, same, same},
       "x",
       true,
       true},
      {"the same run, a number out of range in the third",
       4 * kRun,
       {same, same, same, same},
       "-99999999999999999999",
       true,
       true},
      {"the same run, the n-th value inside the second",
       kRun + kRun * 9 / 10,
       {same, same, same},
       "",
       true,
       true},
      {"the same run, the count alone in its block, the n-th inside the last",
       2 * kRun,
       {{1, 1}, same, same},
       "",
       true,
       true},
  };
  std::mt19937_64 rng(83);
  for (const FallingText& f : texts) {
    std::vector<std::size_t> run_starts;
    const std::string text = falling_text(f, run_starts);
    const std::int64_t expected = test::set_model_count(text);
    std::vector<std::vector<std::string_view>> cuttings = {blocks_at(text, run_starts)};
    for (int round = 0; round < 4; ++round) {
      std::vector<std::size_t> offsets(1 + below(rng, 6));
      for (std::size_t& offset : offsets) offset = below(rng, text.size());
      cuttings.push_back(blocks_at(text, offsets));
    }
    for (std::size_t c = 0; c < cuttings.size(); ++c) {
      const std::vector<std::string_view>& blocks = cuttings[c];
      std::vector<TextPiece> leaves;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        leaves.push_back(summarize_text(blocks[i], i));
        // Some thousands kept: read in stretches of 16,384 values, it stops keeping them at the
        // end of the first stretch after 4,096.
        ASSERT_LE(leaves.back().headers().at(0).prefix_minima, 4'096U + 16'384U) << f.what;
      }
      bool count_read = false;
      ASSERT_EQ(
          test::count_reading(joined_tree(rng, leaves, 0, leaves.size()), blocks, &count_read),
          expected)
          << f.what << ", cutting " << c;
      bool questions_read = false;
      ASSERT_EQ(test::count_by_text_steps(blocks, &questions_read), expected)
          << f.what << ", cutting " << c;
      if (c == 0) {
        EXPECT_EQ(count_read, f.count_reads) << f.what;
        EXPECT_EQ(questions_read, f.questions_read) << f.what;
      }
    }
  }
}

// A block is read on from a text as long as the one its summary was read from, or refused.
TEST(TextPiece, ReadingOnFromAnotherTextIsRefused) {
  const std::string head = "40000" + falling_values();
  const std::string longer = falling_values() + " 1";
  const TextPiece whole = join(summarize_text(head, 0), summarize_text(falling_values(), 1));
  EXPECT_EQ(counted(whole, {head, falling_values()}),
            test::set_model_count(head + falling_values()));
  EXPECT_THROW((void)counted(whole, {head, longer}), std::invalid_argument);
  const Plan plan(whole.headers());
  ASSERT_EQ(plan.asks().size(), 1U);
  const std::vector<std::string_view> others = {head, longer};
  test::ListedBlocks texts(others);
  EXPECT_THROW((void)whole.questions(plan.asks()[0], texts), std::invalid_argument);

  // As long, but reading on below the block's minimum, where no earlier block the ask names
  // could take the value: refused too.
  std::string fall;
  for (int v = 20'000; v >= 100; --v) fall += ' ' + std::to_string(v);
  std::string other = fall;
  other.replace(other.size() - 4, 4, "  50");
  const std::string count = std::to_string(2 + 19'901);
  const std::string first = count + " 1";
  const std::vector<std::string_view> blocks = {first, " 100", fall};
  TextPiece three;
  for (std::size_t i = 0; i < blocks.size(); ++i) three.append(summarize_text(blocks[i], i));
  EXPECT_EQ(counted(three, blocks), test::set_model_count(count + " 1 100" + fall));
  EXPECT_THROW((void)counted(three, {blocks[0], blocks[1], other}), std::invalid_argument);
}

// Hostile texts: the count after white space that fills whole blocks, failed reads and numbers
// out of range anywhere, n below, at and above the values there are, so that the count and the
// n-th value fall in every block position.
std::string hostile_text(std::mt19937_64& rng, std::int64_t& values_written) {
  const std::size_t length = below(rng, 60);
  std::string text(below(rng, 3) == 0 ? below(rng, 40) : 0, ' ');
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < length; ++i) {
    switch (rng() % 24) {
      case 0:
        tokens.emplace_back("x");
        break;
      case 1:
        tokens.emplace_back("99999999999999999999");
        break;
      case 2:
        tokens.emplace_back("-99999999999999999999");
        break;
      case 3:
        tokens.emplace_back("-");
        break;
      case 4:
        tokens.emplace_back("5x");
        break;
      default:
        tokens.push_back(std::to_string(static_cast<std::int64_t>(rng() % 9) - 3));
    }
  }
  values_written = static_cast<std::int64_t>(length);
  std::int64_t n = static_cast<std::int64_t>(below(rng, length + 4)) - 1;
  std::string count = std::to_string(n);
  switch (rng() % 16) {
    case 0:
      count = "x";
      break;
    case 1:
      count = "99999999999999999999";
      break;
    case 2:
      count = "9223372036854775807";
      break;
    default:
      break;
  }
  text += count;
  for (const std::string& token : tokens) {
    text += test::kSpaceRuns[below(rng, std::size(test::kSpaceRuns))];
    if (rng() % 6 == 0) text += std::string(below(rng, 12), '\n');
    text += token;
  }
  if (rng() % 4 == 0) text += std::string(below(rng, 10), ' ');
  return text;
}

TEST(TextPiece, RandomTreesOverHostileTextsMatchTheStream) {
  std::mt19937_64 rng(67);
  for (int round = 0; round < 6000; ++round) {
    std::int64_t values = 0;
    const std::string text = hostile_text(rng, values);
    const std::int64_t expected = test::model_count(text);
    const std::vector<std::string_view> blocks = random_blocks(rng, text);
    ASSERT_EQ(count_in_blocks(rng, blocks), expected) << show(blocks);
    // Every block alone as well: each cut between tokens.
    if (round % 50 == 0) {
      std::vector<std::size_t> offsets;
      for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == ' ' || text[at] == '\n') offsets.push_back(at);
      }
      const std::vector<std::string_view> fine = blocks_at(text, offsets);
      ASSERT_EQ(count_in_blocks(rng, fine), expected) << show(fine);
    }
  }
}

// Summaries joined as they come or all at the end are the same whole; count() without a way to
// read blocks again gives the count, or says that a block must be read again.
TEST(TextPiece, JoinedAsTheyComeOrAtTheEnd) {
  std::mt19937_64 rng(71);
  for (int round = 0; round < 2000; ++round) {
    std::int64_t values = 0;
    const std::string text = hostile_text(rng, values);
    const std::vector<std::string_view> blocks = random_blocks(rng, text);
    TextPiece eager;
    std::vector<TextPiece> leaves;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      eager = join(std::move(eager), summarize_text(blocks[i], i));
      leaves.push_back(summarize_text(blocks[i], i));
    }
    const TextPiece tree = joined_tree(rng, leaves, 0, leaves.size());
    ASSERT_TRUE(eager == tree) << show(blocks);
    const std::int64_t expected = test::model_count(text);
    ASSERT_EQ(counted(eager, blocks), expected) << show(blocks);
    try {
      ASSERT_EQ(eager.count(), expected) << show(blocks);
    } catch (const std::logic_error&) {
      // A block holds the count's start or the n-th value strictly inside.
    }
  }
}

// Joined at every split of a text, the whole counts as the text read as one block.
TEST(TextPiece, JoinAtEverySplitIsTheWhole) {
  std::mt19937_64 rng(73);
  for (int round = 0; round < 300; ++round) {
    std::int64_t values = 0;
    const std::string text = hostile_text(rng, values);
    const TextPiece one = summarize_text(text, 3);
    const TextPiece head = summarize_text(text, 0);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::vector<std::string_view> two = blocks_at(text, {cut});
      const TextPiece joined = join(summarize_text(two[0], 3), summarize_text(two[1], 4));
      ASSERT_EQ(joined.ends_in_failure(), one.ends_in_failure()) << show(two);
      const TextPiece whole = join(summarize_text(two[0], 0), summarize_text(two[1], 1));
      ASSERT_EQ(counted(whole, two), head.count()) << show(two);
      if (whole.n()) {
        ASSERT_EQ(whole.n(), head.n()) << show(two);
      }
    }
  }
}

// The empty summary changes nothing on either side; a summary equals itself travelled.
TEST(TextPiece, EmptyIsTheIdentity) {
  const TextPiece block = summarize_text("1 2 x 3", 4);
  EXPECT_TRUE(join(TextPiece{}, block) == block);
  EXPECT_TRUE(join(block, TextPiece{}) == block);
  EXPECT_TRUE(TextPiece{}.empty());
  EXPECT_TRUE(TextPiece{}.headers().empty());
  EXPECT_TRUE(TextPiece::from_bytes(TextPiece{}.to_bytes()) == TextPiece{});
  ASSERT_EQ(block.headers().size(), 1U);
  EXPECT_EQ(block.headers()[0].values, 3);  // 1, 2, and the 0 of the failed read
  EXPECT_TRUE(block.ends_in_failure());
  EXPECT_TRUE(block.headers()[0].zero);
  EXPECT_FALSE(block.holds_count());
}

// What the route refuses, leaving the left summary as it was.
TEST(TextPiece, JoinsOutOfOrderAndMisplacedLooksAreRefused) {
  const TextPiece head = summarize_text("5 1 2", 0);
  const TextPiece second = summarize_text(" 3 4 5 6 7", 1);
  const TextPiece third = summarize_text(" 8", 2);
  TextPiece left = head;
  EXPECT_THROW(left.append(third), std::invalid_argument);  // not adjacent
  EXPECT_TRUE(left == head);
  EXPECT_THROW((void)join(second, head), std::invalid_argument);  // out of order
  EXPECT_THROW((void)join(third, second), std::invalid_argument);

  // A summary joined onto itself, in every form, is refused and left as it was.
  TextPiece self = head;
  EXPECT_THROW(self.append(self), std::invalid_argument);
  EXPECT_TRUE(self == head);
  // A refused join leaves the piece it was to take over as it was.
  EXPECT_THROW((void)join(std::move(self), self), std::invalid_argument);
  EXPECT_TRUE(self == head);  // NOLINT(bugprone-use-after-move)
  EXPECT_THROW((void)join(self, self), std::invalid_argument);

  // 5 values: the fifth lies inside block 1, which the count reads again up to it.
  const TextPiece whole = join(head, second);
  EXPECT_THROW((void)whole.count(), std::logic_error);
  const std::vector<std::string_view> texts = {"5 1 2", " 3 4 5 6 7"};
  EXPECT_EQ(counted(whole, texts), 5);
  EXPECT_EQ(counted(join(whole, third), {"5 1 2", " 3 4 5 6 7", " 8"}), 5);
  // A block that reads otherwise the second time is refused.
  EXPECT_THROW((void)counted(whole, {"5 1 2", " 3"}), std::invalid_argument);

  EXPECT_THROW((void)second.count(), std::logic_error);  // no count
  EXPECT_THROW((void)summarize_text("1", ReRead{0, false, 3}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text("1", ReRead{2, false, 0}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text("1", ReRead{2, true, 1}), std::invalid_argument);
}

// The five ways to join two summaries, each on copies the caller holds.
struct JoinForm {
  const char* name;
  TextPiece (*apply)(TextPiece& left, TextPiece& right);
};

constexpr JoinForm kJoinForms[] = {
    {"join(const&, const&)",
     [](TextPiece& l, TextPiece& r) { return join(std::as_const(l), std::as_const(r)); }},
    {"join(&&, const&)",
     [](TextPiece& l, TextPiece& r) { return join(std::move(l), std::as_const(r)); }},
    {"join(&&, &&)", [](TextPiece& l, TextPiece& r) { return join(std::move(l), std::move(r)); }},
    {"append(const&)",
     [](TextPiece& l, TextPiece& r) {
       l.append(std::as_const(r));
       return std::move(l);
     }},
    {"append(&&)",
     [](TextPiece& l, TextPiece& r) {
       l.append(std::move(r));
       return std::move(l);
     }},
};

// Summaries of the blocks of one text, by index.
struct Blocks {
  std::vector<std::string_view> texts;
  [[nodiscard]] TextPiece at(std::size_t i) const { return summarize_text(texts.at(i), i); }
  [[nodiscard]] TextPiece limited(std::size_t i, std::int64_t limit) const {
    return summarize_text(texts.at(i), ReRead{i, false, limit});
  }
  [[nodiscard]] std::int64_t count(const TextPiece& whole) const { return counted(whole, texts); }
};

// Joins that must be refused, with std::invalid_argument, through every form, leaving the left
// summary as it was: blocks out of order, missing, twice or overlapping. Summaries of several
// blocks without block 0 are among the left ones. Blocks read again to a limit join wherever they
// are adjacent; the count refuses one that it does not need (below).
TEST(TextPiece, EveryJoinFormRefusesWhatDoesNotFollow) {
  // 6 values, the sixth in block 2.
  const Blocks six{{"6 1", " 2 3", " 4 5 6 7", " 8"}};
  // 5 values: the fifth inside block 1, which the count reads again, 3 numbers of it.
  const Blocks five{{"5 1 2", " 3 4 5 6 7", " 8", " 9"}};
  const TextPiece whole = join(five.at(0), five.at(1));
  ASSERT_THROW((void)whole.count(), std::logic_error);
  ASSERT_EQ(five.count(whole), 5);
  const TextPiece read_again = whole.with_block(five.limited(1, 3));
  ASSERT_EQ(read_again.count(), 5);
  struct Refused {
    const char* what;
    TextPiece left, right;
  };
  const Refused cases[] = {
      {"the head, then block 2", six.at(0), six.at(2)},
      {"block 1, then block 3", six.at(1), six.at(3)},
      {"blocks 1 and 2, then block 1", join(six.at(1), six.at(2)), six.at(1)},
      {"blocks 1 and 2, then blocks 1 to 3", join(six.at(1), six.at(2)),
       join(join(six.at(1), six.at(2)), six.at(3))},
      {"block 1, then block 3 joined with nothing", six.at(1), join(six.at(3), TextPiece{})},
      {"block 2, then block 1", six.at(2), six.at(1)},
      {"block 1, then block 1", six.at(1), six.at(1)},
      {"block 3, then the head", six.at(3), six.at(0)},
      {"blocks 1 to 3, then the head", join(join(six.at(1), six.at(2)), six.at(3)), six.at(0)},
      {"the head and block 1, then block 3", join(six.at(0), six.at(1)), six.at(3)},
      {"blocks 1 and 2, then a limited block 1", join(six.at(1), six.at(2)), six.limited(1, 1)},
      {"block 1, then a limited block 1", six.at(1), six.limited(1, 1)},
      {"a limited block 2, then a list of block 2", five.limited(2, 1),
       join(five.at(2), TextPiece{})},
      {"a whole, then block 1 read again to 2", whole, five.limited(1, 2)},
      {"a whole, then block 1 read again to 3", whole, five.limited(1, 3)},
      {"a whole, then blocks 1 and 2", whole, join(five.at(1), five.at(2))},
      {"a whole read again, then the re-read again", read_again, five.limited(1, 3)},
  };
  for (const Refused& c : cases) {
    for (const JoinForm& form : kJoinForms) {
      TextPiece left = c.left;
      TextPiece right = c.right;
      try {
        const TextPiece joined = form.apply(left, right);
        ADD_FAILURE() << form.name << ", " << c.what << ": accepted, blocks "
                      << joined.first_block() << ".." << joined.end_block();
      } catch (const std::invalid_argument&) {
        EXPECT_TRUE(left == c.left) << form.name << ", " << c.what << ": the left one changed";
      }
    }
  }
  // Refused inside, the whole is refused too: with block 2 missing the join refuses; with a
  // block 2 read again to a limit the count does not ask for, the count refuses, where the text
  // "6 1 2 3 4 5 6 7 8" would count 4 or 5 (it prints 6).
  for (const JoinForm& form : kJoinForms) {
    for (const std::int64_t limit : {0, 1, 2, 4}) {
      const std::string what =
          std::string(form.name) + (limit != 0 ? ", block 2 read to " + std::to_string(limit)
                                               : std::string(", block 3 for block 2"));
      TextPiece second = six.at(1);
      TextPiece third = limit != 0 ? six.limited(2, limit) : six.at(3);
      try {
        TextPiece rest = form.apply(second, third);
        TextPiece head = six.at(0);
        const TextPiece joined = form.apply(head, rest);
        ADD_FAILURE() << what << ": accepted, counted " << six.count(joined);
      } catch (const std::invalid_argument&) {
      }
    }
  }
  // Read again to the limit it needs, block 2 is counted as read whole.
  EXPECT_EQ(six.count(join(join(six.at(0), six.at(1)), six.limited(2, 3))), 6);
}

// What every form accepts, it joins alike: the same summary as join(const&, const&), which the
// other tests check against the stream.
TEST(TextPiece, EveryJoinFormJoinsAlike) {
  const Blocks five{{"5 1 2", " 3 4 5 6 7", " 8", " 9 x 3", " 4"}};
  const TextPiece whole = join(five.at(0), five.at(1));
  struct Accepted {
    const char* what;
    TextPiece left, right;
  };
  const Accepted cases[] = {
      {"the head, then block 1", five.at(0), five.at(1)},
      {"block 1, then block 2", five.at(1), five.at(2)},
      {"blocks 1 and 2, then block 3", join(five.at(1), five.at(2)), five.at(3)},
      {"blocks 2 and 3, then block 4 after the failed read", join(five.at(2), five.at(3)),
       five.at(4)},
      {"the head, then blocks 1 to 3", five.at(0), join(join(five.at(1), five.at(2)), five.at(3))},
      {"the head, then block 1 read again", five.at(0), five.limited(1, 3)},
      {"a whole read again, then block 2", whole.with_block(five.limited(1, 3)), five.at(2)},
      {"a whole, then block 2", whole, five.at(2)},
      {"nothing, then block 2", TextPiece{}, five.at(2)},
      {"block 2, then nothing", five.at(2), TextPiece{}},
      {"a limited block, then nothing", five.limited(1, 3), TextPiece{}},
      {"nothing, then a limited block", TextPiece{}, five.limited(1, 3)},
  };
  for (const Accepted& c : cases) {
    const TextPiece expected = join(c.left, c.right);
    for (const JoinForm& form : kJoinForms) {
      TextPiece left = c.left;
      TextPiece right = c.right;
      EXPECT_TRUE(form.apply(left, right) == expected) << form.name << ", " << c.what;
    }
  }
}

// A text's values end at its first failed read: the blocks joined after it add no value,
// whichever form joins them, and a whole counts as though the text went on in zeros.
// Values that would change the count if kept: a number out of range (a value of its own after
// a failure), more values than n, and a value that would match.
TEST(TextPiece, BlocksAfterAFailedReadAreDropped) {
  const Blocks blocks{{"6 1", " 2 x 5", " 99999999999999999999 7", " 2 2 2 2", " -9", " 2"}};
  std::string whole_text;
  for (const std::string_view b : blocks.texts) whole_text += b;
  const std::int64_t expected = test::model_count(whole_text);
  ASSERT_EQ(expected, 2);  // 1 2 0 0 0 0
  const TextPiece failed = blocks.at(1);
  ASSERT_TRUE(failed.ends_in_failure());
  for (const JoinForm& form : kJoinForms) {
    // The failed block with each run of the blocks after it.
    for (std::size_t end = 3; end <= blocks.texts.size(); ++end) {
      TextPiece later = blocks.at(2);
      for (std::size_t i = 3; i < end; ++i) {
        TextPiece next = blocks.at(i);
        later = form.apply(later, next);
      }
      TextPiece left = failed;
      TextPiece right = later;
      const TextPiece joined = form.apply(left, right);
      EXPECT_TRUE(joined.headers().front() == failed.headers().front()) << form.name << ", " << end;
      EXPECT_TRUE(joined.ends_in_failure()) << form.name << ", to block " << end;
      EXPECT_EQ(joined.end_block(), end) << form.name;
      // Travelled, it is the same summary.
      EXPECT_TRUE(TextPiece::from_bytes(joined.to_bytes()) == joined) << form.name << ", " << end;
      // Onto the head, and the head onto it.
      TextPiece head = blocks.at(0);
      TextPiece rest = joined;
      TextPiece whole = form.apply(head, rest);
      // Whatever follows the failed read, or however little: the rest are zeros.
      EXPECT_EQ(whole.count(), expected) << form.name << ", to block " << end;
      TextPiece head_and_failed = join(blocks.at(0), failed);
      TextPiece rest_again = later;
      EXPECT_TRUE(form.apply(head_and_failed, rest_again) == whole) << form.name << ", " << end;
    }
  }
  // Every cut of the text, joined in random trees, and counted on threads.
  std::mt19937_64 rng(83);
  for (std::size_t cut = 0; cut <= whole_text.size(); ++cut) {
    ASSERT_EQ(count_in_blocks(rng, blocks_at(whole_text, {cut, cut + 9})), expected) << cut;
  }
  ASSERT_EQ(count_in_blocks(rng, blocks.texts), expected);
}

// The block indices and re-reads that summarize_text refuses, at their edges: an index of
// UINT64_MAX would end the blocks past the last index (the end wraps to 0); a re-read to a limit
// is of a block after block 0, to at least one number.
TEST(TextPiece, SummarizeTextRefusesIndicesAndLimitsAtTheirEdges) {
  const std::string_view block = " 1 2 3";
  EXPECT_THROW((void)summarize_text(block, UINT64_MAX), std::invalid_argument);
  EXPECT_THROW((void)summarize_text("", UINT64_MAX), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{UINT64_MAX, false, 2}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{UINT64_MAX, true, 0}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{3, false, 0}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{3, false, -1}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{3, false, INT64_MIN}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{0, false, 2}), std::invalid_argument);
  EXPECT_THROW((void)summarize_text(block, ReRead{3, true, 2}), std::invalid_argument);
  // Just inside the edges: accepted, and travelled back the same.
  for (const TextPiece& piece : {summarize_text(block, UINT64_MAX - 1),
                                 summarize_text(block, ReRead{UINT64_MAX - 1, false, 2}),
                                 summarize_text(block, ReRead{3, false, INT64_MAX}),
                                 summarize_text(block, ReRead{3, false, 1}),
                                 summarize_text(block, ReRead{UINT64_MAX - 1, true, 0})}) {
    EXPECT_EQ(piece.end_block(), piece.first_block() + 1);
    EXPECT_TRUE(TextPiece::from_bytes(piece.to_bytes()) == piece) << piece.first_block();
  }
  EXPECT_EQ(summarize_text(block, UINT64_MAX - 1).end_block(), UINT64_MAX);
  const BlockHeader most = summarize_text(block, ReRead{3, false, INT64_MAX}).headers().front();
  EXPECT_EQ(most.limit, INT64_MAX);
  EXPECT_EQ(most.values, 3);
}

// next_cut: the first white space at or after the offset, or the end.
TEST(TextPiece, NextCutIsTheFirstWhiteSpace) {
  EXPECT_EQ(next_cut("12 34", 0), 2U);
  EXPECT_EQ(next_cut("12 34", 2), 2U);
  EXPECT_EQ(next_cut("12 34", 3), 5U);
  EXPECT_EQ(next_cut("12 34", 9), 5U);
  EXPECT_EQ(next_cut("1\v2", 0), 1U);
  EXPECT_EQ(next_cut("1\xa0 2", 0), 2U);  // not white space in the classic locale
  EXPECT_EQ(next_cut("", 0), 0U);
}

// Summaries of every kind, for the byte form.
std::vector<TextPiece> sample_summaries() {
  const std::string_view blocks[] = {"4 1 2", " 3 4 5 6", " 7 x 9"};
  const std::string head = "30000" + falling_values();
  std::vector<TextPiece> out = {
      TextPiece{},
      summarize_text("", 0),
      summarize_text("   ", 0),
      summarize_text("3 1 2 3", 0),
      summarize_text("3 1", 0),
      summarize_text("x 1", 0),
      summarize_text("-4 1", 0),
      summarize_text("99999999999999999999 1", 0),
      summarize_text(" 1 2 3", 5),
      summarize_text(" 1 2 x", 5),
      summarize_text(" 1 99999999999999999999 5", 5),
      summarize_text(" x", 5),
      summarize_text(" 1 2 3 4", ReRead{5, false, 2}),
      summarize_text(" 4 1 2 3", ReRead{5, true, 0}),
      summarize_text("  ", 5),
      join(summarize_text(blocks[0], 0), summarize_text(blocks[1], 1)),
      join(join(summarize_text(blocks[1], 1), summarize_text(blocks[2], 2)),
           summarize_text(" 5", 3)),
      join(summarize_text("  ", 0), summarize_text("2 8 9 10", 1)),
      // Blocks that keep some of their prefix minima and where the rest resume.
      summarize_text(head, 0),
      join(summarize_text(head, 0), summarize_text(falling_values(), 1)),
      summarize_text(falling_values() + " x 5", 4),
      summarize_text(falling_values(), ReRead{4, false, 19'000}),
      summarize_text(head, ReRead{4, true, 0}),
  };
  return out;
}

// A version 3 byte form as version 2 wrote it, where no block was cut: each block without the
// cut's three numbers.
std::vector<std::byte> as_version_2(const std::vector<std::byte>& bytes) {
  std::vector<std::byte> out(bytes.begin(), bytes.begin() + 24);
  out[4] = std::byte{2};
  const auto get64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;) v = (v << 8) | std::to_integer<std::uint64_t>(bytes[at + i]);
    return static_cast<std::size_t>(v);
  };
  for (std::size_t at = 24; at < bytes.size();) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + 18));  // flags .. limit
    EXPECT_EQ(get64(at + 18), SIZE_MAX);                               // not cut
    const std::size_t values = at + 18 + 24;
    const std::size_t end = values + 8 + get64(values);
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(values),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return out;
}

TEST(TextPieceBytes, RoundTrip) {
  for (const TextPiece& piece : sample_summaries()) {
    const std::vector<std::byte> bytes = piece.to_bytes();
    const TextPiece back = TextPiece::from_bytes(bytes);
    EXPECT_TRUE(back == piece);
    EXPECT_EQ(back.to_bytes(), bytes);
  }
}

// Version 2, which keeps every prefix minimum, is read as it was written.
TEST(TextPieceBytes, ReadsVersionTwo) {
  for (const TextPiece& piece : sample_summaries()) {
    const std::vector<std::byte> bytes = piece.to_bytes();
    const std::vector<BlockHeader> headers = piece.headers();
    if (std::any_of(headers.begin(), headers.end(),
                    [](const BlockHeader& h) { return h.prefix_minima > 1000; })) {
      continue;  // a block cut
    }
    EXPECT_TRUE(TextPiece::from_bytes(as_version_2(bytes)) == piece);
  }
  // Where a block was cut, the summaries differ by the cut, and the count reads it on.
  const std::string text = "20001" + falling_values();
  const std::vector<std::string_view> blocks = {text, falling_values()};
  const TextPiece cut = join(summarize_text(blocks[0], 0), summarize_text(blocks[1], 1));
  EXPECT_THROW((void)cut.count(), std::logic_error);
  EXPECT_EQ(counted(TextPiece::from_bytes(cut.to_bytes()), blocks), 20'001);
}

void put64(std::vector<std::byte>& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// One refused case per check: a valid summary's bytes, spoilt one way, and the words the
// message must hold. Offsets from the layout (src/pieces/text_bytes.cpp): the first block at
// 8, the number of blocks at 16, then each block's flags, count status, count, limit, cut and
// values.
TEST(TextPieceBytes, BadBytesAreRefusedSayingWhy) {
  using Bytes = std::vector<std::byte>;
  const Bytes head = join(summarize_text("4 1 2", 0), summarize_text(" 3 4 5 6", 1)).to_bytes();
  const Bytes list = join(summarize_text(" 1 2", 3), summarize_text(" 3 x", 4)).to_bytes();
  const Bytes limited = summarize_text(" 1 2 3", ReRead{3, false, 2}).to_bytes();
  const Bytes blank = summarize_text("  ", 5).to_bytes();
  const Bytes falling = summarize_text(falling_values(), 3).to_bytes();
  const std::uint64_t text_bytes = falling_values().size();
  constexpr std::size_t kBegin = 8;
  constexpr std::size_t kBlocks = 16;
  constexpr std::size_t kFlags = 24;
  constexpr std::size_t kStatus = 25;
  constexpr std::size_t kCount = 26;
  constexpr std::size_t kLimit = 34;
  constexpr std::size_t kResume = 42;
  constexpr std::size_t kResumeValues = 50;
  constexpr std::size_t kTextBytes = 58;
  constexpr std::size_t kValues = 66;
  // The cut block's values: a Piece's byte form, its prefix minima kept after its 48 bytes of
  // header, then its staircase.
  const auto first_step = [](const Bytes& b) {
    std::uint64_t kept = 0;
    for (std::size_t i = 8; i-- > 0;) {
      kept = (kept << 8) | std::to_integer<std::uint64_t>(b[kValues + 8 + 32 + i]);
    }
    return kValues + 8 + 48 + 8 * static_cast<std::size_t>(kept);
  };
  struct Spoilt {
    const char* what;
    const Bytes* from;
    std::function<void(Bytes&)> spoil;
    const char* message;
  };
  const Spoilt cases[] = {
      {"short", &head, [](Bytes& b) { b.resize(7); }, "truncated"},
      {"magic byte 0", &head, [](Bytes& b) { b[0] = std::byte{'s'}; }, "magic"},
      {"version", &head, [](Bytes& b) { b[4] = std::byte{1}; }, "version 1"},
      {"more blocks than bytes", &head, [](Bytes& b) { put64(b, kBlocks, 1000); }, "truncated"},
      {"indices past the end", &list, [](Bytes& b) { put64(b, kBegin, UINT64_MAX - 1); },
       "UINT64_MAX"},
      {"unknown flag", &head, [](Bytes& b) { b[kFlags] |= std::byte{4}; }, "unknown flags"},
      {"block 0 not a head", &head, [](Bytes& b) { b[kFlags] &= std::byte{0xfe}; },
       "input's start"},
      {"a head after numbers", &head,
       [](Bytes& b) {
         const std::size_t second =
             kValues + 8 + 48 + std::size_t{8} * 3;  // block 0: minima 1, staircase 1 2
         b[second] |= std::byte{1};
       },
       "after blocks that hold numbers"},
      {"unknown status", &head, [](Bytes& b) { b[kStatus] = std::byte{9}; }, "unknown status"},
      {"values beyond the count", &head, [](Bytes& b) { put64(b, kCount, 1); },
       "more values than the count"},
      {"count in a block after 0", &list, [](Bytes& b) { b[kStatus] = std::byte{0}; },
       "not the input's start"},
      {"limit below the values", &limited, [](Bytes& b) { put64(b, kLimit, 1); }, "limit"},
      {"failed without its value", &blank, [](Bytes& b) { b[kFlags] |= std::byte{2}; },
       "without its value"},
      {"values spoilt", &list, [](Bytes& b) { b[kValues + 8] = std::byte{'x'}; }, "magic"},
      {"values past the end", &list, [](Bytes& b) { put64(b, kValues, 100000); }, "truncated"},
      {"trailing byte", &list, [](Bytes& b) { b.push_back(std::byte{0}); }, "too long"},
      {"cut short", &list, [](Bytes& b) { b.pop_back(); }, "truncated"},
      {"a version not yet made", &head, [](Bytes& b) { b[4] = std::byte{4}; }, "version 4"},
      {"values before a resume, without a cut", &list, [](Bytes& b) { put64(b, kResumeValues, 1); },
       "a resume without a cut"},
      {"a text's length without a cut", &list, [](Bytes& b) { put64(b, kTextBytes, 9); },
       "a resume without a cut"},
      {"a resume past the block's text", &falling,
       [&](Bytes& b) { put64(b, kResume, text_bytes + 1); }, "past the block's text"},
      {"a resume at the text's start", &falling, [](Bytes& b) { put64(b, kResume, 0); },
       "past the block's text"},
      {"a resume before the prefix minima kept", &falling,
       [](Bytes& b) { put64(b, kResumeValues, 100); }, "before its kept prefix minima"},
      {"a resume past the values", &falling, [](Bytes& b) { put64(b, kResumeValues, 20'001); },
       "past its values"},
      {"a text longer than a machine holds", &falling,
       [](Bytes& b) { put64(b, kTextBytes, UINT64_MAX); }, "longer than this machine"},
      {"the last prefix minimum kept below the staircase", &falling,
       [&](Bytes& b) { put64(b, first_step(b), 19'000); }, "kept is below"},
  };
  for (const Spoilt& c : cases) {
    Bytes bytes = *c.from;
    ASSERT_NO_THROW((void)TextPiece::from_bytes(bytes)) << c.what;
    c.spoil(bytes);
    try {
      (void)TextPiece::from_bytes(bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// count_text folds its pieces with the count alone; through the public blocks a text gives the
// same count, at every size of block.
TEST(TextPiece, LargeTextInBlocksOfEverySize) {
  std::mt19937_64 rng(79);
  std::string text = "150000";
  for (int i = 0; i < 200'000; ++i) {
    text += ' ' + std::to_string(static_cast<std::int64_t>(rng() % 2001) - 1000);
    if (i == 170'000) text += " x";
  }
  Reader reader(text);
  const std::int64_t expected = count_input(reader);
  for (const std::size_t block :
       {std::size_t{16}, std::size_t{4096}, std::size_t{100'000}, text.size()}) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = block; at < text.size(); at += block) offsets.push_back(at);
    const std::vector<std::string_view> blocks = blocks_at(text, offsets);
    ASSERT_EQ(count_in_blocks(rng, blocks), expected) << block;
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
