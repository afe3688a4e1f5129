#include "staircase/count.hpp"
#include "staircase/kernel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brute_force.hpp"
#include "cases.hpp"
#include "chunked_source.hpp"
#include "stream_model.hpp"

namespace staircase {
namespace {

TEST(CountInput, CaseTable) {
  for (const test::CountCase& c : test::kCountCases) {
    Reader reader(c.input);
    EXPECT_EQ(count_input(reader), c.count) << '"' << c.input << "\": " << c.why;
  }
}

TEST(CountInput, CaseTableAcrossRefills) {
  for (const test::CountCase& c : test::kCountCases) {
    for (const std::size_t chunk : {1u, 3u, 64u}) {
      test::ChunkedSource source(c.input, chunk);
      std::vector<char> buffer(7);
      Reader reader(source, buffer);
      EXPECT_EQ(count_input(reader), c.count) << '"' << c.input << "\" chunk " << chunk;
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
    for (const Kernel kernel : supported_kernels()) {
      Reader reader(text);
      reader.use_kernel(kernel);
      ASSERT_EQ(count_input(reader), expected) << text << "\nkernel " << kernel_name(kernel);
    }
  }
}

// The case table with every kernel; trailing white space changes no count and gives the
// block kernels room to look at every input.
TEST(CountInput, CaseTablePerKernel) {
  for (const test::CountCase& c : test::kCountCases) {
    const std::string padded = std::string(c.input) + std::string(200, ' ');
    for (const Kernel kernel : supported_kernels()) {
      Reader reader(padded);
      reader.use_kernel(kernel);
      EXPECT_EQ(count_input(reader), c.count)
          << '"' << c.input << "\": " << c.why << ", kernel " << kernel_name(kernel);
    }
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
