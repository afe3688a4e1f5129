#include "staircase/count.hpp"
#include "staircase/kernel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brute_force.hpp"
#include "cases.hpp"
#include "reader_matrix.hpp"
#include "stream_model.hpp"

namespace staircase {
namespace {

// Each case as it stands and with white space after it, which changes no count and gives the
// block kernels room to look at every input; with every kernel, in memory and through refills.
TEST(CountInput, CaseTable) {
  for (const test::CountCase& c : test::kCountCases) {
    for (const std::size_t padding : {0u, 200u}) {
      const std::string text = std::string(c.input) + std::string(padding, ' ');
      const auto check = [&](Reader& reader, const std::string& how) {
        EXPECT_EQ(count_input(reader), c.count)
            << test::describe(c.input) << ": " << c.why << ", " << how << ", padding " << padding;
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

TEST(CountInput, MatchesTheModel) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const auto length = static_cast<std::size_t>(rng() % 200);
    const std::int64_t spread = 1 + static_cast<std::int64_t>(rng() % 12);
    const auto n = static_cast<std::int64_t>(length) + static_cast<std::int64_t>(rng() % 5) - 2;
    std::string text = std::to_string(n);
    for (std::size_t i = 0; i < length; ++i) {
      text += rng() % 4 == 0 ? "\n" : " ";
      text += std::to_string(static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(spread)) -
                             spread / 3);
      if (rng() % 500 == 0) text += "x";
    }
    const std::int64_t expected = test::model_count(text);
    test::for_each_reader(text, [&](Reader& reader, const std::string& how) {
      ASSERT_EQ(count_input(reader), expected) << text << "\n" << how;
    });
  }
}

TEST(Count, MatchesTheDefinition) {
  std::mt19937_64 rng(13);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(rng() % 100));
    for (auto& v : values) v = static_cast<std::int64_t>(rng() % 9) - 3;
    ASSERT_EQ(count(values), test::brute_force_count(values));
  }
  EXPECT_EQ(count(std::vector<std::int64_t>{}), 0);
  EXPECT_EQ(count(std::vector<std::int64_t>{1, 2, 1, 0, 1}), 3);
}

}  // namespace
}  // namespace staircase
