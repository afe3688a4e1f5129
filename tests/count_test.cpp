#include "staircase/count.hpp"
#include "staircase/kernel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "models/brute_force.hpp"
#include "models/stream_model.hpp"
#include "support/cases.hpp"
#include "support/reader_matrix.hpp"
#include "support/value_shapes.hpp"

namespace staircase {
inline namespace v3 {
namespace {

// Each case as it stands, with white space after it (which changes no count and gives the
// block kernels room to look at every input), and, where all its values are present, with more
// values after them, so that the count stops in the middle of a block; with every kernel, in
// memory and through refills.
TEST(CountInput, CaseTable) {
  for (const test::CountCase& c : test::all_count_cases()) {
    std::vector<std::string> texts = test::case_texts(c);
    texts.push_back(std::string(c.input) + std::string(200, ' '));
    for (const std::string& text : texts) {
      const auto check = [&](Reader& reader, const std::string& how) {
        EXPECT_EQ(count_input(reader), c.count)
            << test::describe(text) << ": " << c.why << ", " << how;
      };
      test::for_each_reader(
          text, {test::kInMemory, {1, 7}, test::kSmallRefills, test::kLargeRefills}, check);
    }
  }
}

TEST(CountInput, StopsAfterTheLastValue) {
  const std::string text = "2 7 8 9 10";
  Reader reader(text);
  EXPECT_EQ(count_input(reader), 2);
  EXPECT_EQ(reader.consumed(), 5u);  // "2 7 8", the space after the 8 still unread
}

// Text of runs of every batch shape (all equal, all 0, within 64, mixed), with white space
// of every kind, now and then garbage, and values beyond the n-th, so that the count stops
// inside a block.
std::string count_text(std::mt19937_64& rng) {
  const std::vector<std::int64_t> values =
      test::shaped_values(rng, static_cast<std::size_t>(rng() % 300));
  const auto present = static_cast<std::int64_t>(values.size());
  const std::int64_t n = rng() % 3 == 0 ? present + static_cast<std::int64_t>(rng() % 5) - 2
                                        : static_cast<std::int64_t>(rng() % (values.size() + 1));
  std::string text = std::to_string(n);
  for (const std::int64_t v : values) {
    text += rng() % 2 == 0
                ? " "
                : test::kSpaceRuns[static_cast<std::size_t>(rng() % std::size(test::kSpaceRuns))];
    text += std::to_string(v);
    if (rng() % 1000 == 0) text += "x";
  }
  return text;
}

TEST(CountInput, MatchesTheModel) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = count_text(rng);
    const std::int64_t expected = test::model_count(text);
    test::for_each_reader(text, [&](Reader& reader, const std::string& how) {
      ASSERT_EQ(count_input(reader), expected) << text << "\n" << how;
    });
  }
}

// Values in memory, in runs of every batch shape, the ends of the range among them.
TEST(Count, MatchesTheDefinition) {
  std::mt19937_64 rng(13);
  for (int round = 0; round < 2000; ++round) {
    const std::vector<std::int64_t> values =
        test::shaped_values(rng, static_cast<std::size_t>(rng() % 200));
    ASSERT_EQ(count(values), test::brute_force_count(values)) << "round " << round;
  }
  EXPECT_EQ(count(std::vector<std::int64_t>{}), 0);
  EXPECT_EQ(count(std::vector<std::int64_t>{1, 2, 1, 0, 1}), 3);
}

}  // namespace
}  // namespace v3
}  // namespace staircase
