// Whole inputs and the count each must print, shared by the library and the program tests.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "models/brute_force.hpp"
#include "support/edge_values.hpp"

namespace staircase::test {

struct CountCase {
  std::string_view input;
  std::int64_t count;
  std::string_view why;
};

// A case whose input is made when the tests start.
struct GeneratedCase {
  std::string input;
  std::int64_t count;
  std::string why;
};

inline constexpr CountCase kCountCases[] = {
    // The count and the zero rule.
    {"", 0, "no count at all: it is 0"},
    {"abc", 0, "a count that is not a number is 0"},
    {"0", 0, "no value is read"},
    {"-4", -4, "a count below 1 is printed as it is"},
    {"-9223372036854775808", INT64_MIN, "the smallest count"},
    {"1 0", 0, "the zero rule"},
    {"1 7", 1, "one value, nothing to match"},
    {"3 0 0 0", 0, "the zero rule takes one, the scan two more"},
    {"3 5", 1, "missing values are 0: 5 0 0"},
    {"4 1 x 2 3", 1, "garbage is 0 and so is all after it: 1 0 0 0"},
    {"3 5x 5 5", 1, "5x is 5, then the x fails: 5 0 0"},
    {"2 99999999999999999999 4", 1, "out of range is the bound, then 0"},
    {"2 -99999999999999999999 4", 1, "out of range below is the lower bound, then 0"},
    {"2 9223372036854775807 99999999999999999999", 1,
     "the bound of a number out of range is a value: it matches the equal one before it"},
    {"3 -9223372036854775808 5 -99999999999999999999", 2,
     "the lower bound pops the 5 and matches the first value"},
    {"3 5 6 5", 2, "5 6 5: the last 5 is a match"},
    {"3\n1\t0\r\n1\v", 2, "line structure and white space kinds do not matter"},
    {"3 +1 -0 1", 2, "signs: 1 0 1"},
    {"3 1 2 1 junk", 2, "nothing after the n-th value is read"},
    {"2 1 - 1", 1, "a lone sign is garbage: 1 0"},
    {"2 5-3", 2, "5-3 is two values: 5 -3"},
    // The staircase scan.
    {"3 3 3 3", 1, "the second and third 3 are matches"},
    {"3 1 2 1", 2, "the 2 between the 1s is not smaller"},
    {"3 2 1 2", 3, "the 1 between the 2s is smaller"},
    {"3 1 0 1", 2, "the 0 pops the 1"},
    {"5 1 2 1 0 1", 3, "the worked example"},
    {"6 3 1 2 1 3 3", 4, "matches at the fourth and sixth values"},
    {"7 2 3 2 1 2 3 2", 5, "matches at the third and seventh values"},
    {"5 4 4 0 4 4", 2, "matches at the second and fifth values"},
    {"3 5 -1 5", 3, "a negative value pops like any smaller one"},
    {"3 -1 0 -1", 1, "the second -1 pops the 0 and matches"},
    {"3 -9223372036854775808 9223372036854775807 -9223372036854775808", 2,
     "the ends of the range are ordinary values"},
    {"16\n5 6 7 8 9 10 11 9223372036854775807 9223372036854775807 1 2 3 4 5 6 7\n", 15,
     "the largest value matches itself across the middle of a batch of 16"},
    {"3 0 64 0", 1, "values 64 apart are no stretch of 64: the last 0 matches"},
    {"3 5 69 5", 2, "the same away from 0"},
    {"2 -9223372036854775808 -9223372036854775808", 1, "the smallest value matches itself"},
    // Counts beyond any store, with short input: the missing values are 0.
    {"300005 1", 1, "one past a fixed store of 300,004 values: 1 and 300004 zeros"},
    {"1000000000000000000 5", 1, "a huge count: 5, then zeros that all but one match"},
    {"9223372036854775807", 0, "the largest count, all values 0"},
    {"9223372036854775807 -1 -1 3", 2, "-1 -1 3, then zeros that all but the first match"},
    {"99999999999999999999 1 2", 0, "a count out of range is the bound, and no value is read"},
    {"-99999999999999999999 1 2", INT64_MIN, "a count out of range below is the lower bound"},
    {"99999999999999999999 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 "
     "27 28 29 30 31 32",
     0, "a failed count fails the reader: the values after it are 0, not read"},
};

// Inputs too long to write out, each with its count from the definition: batches of the sizes
// the reader hands over with the ends of the range where a batch is split in halves, and
// staircases that grow while batches are scanned.
inline const std::vector<GeneratedCase>& generated_count_cases() {
  static const std::vector<GeneratedCase> cases = [] {
    std::vector<GeneratedCase> made;
    const auto add = [&](const std::vector<std::int64_t>& values, const std::string& why) {
      std::string input = std::to_string(values.size());
      for (const std::int64_t v : values) input += ' ' + std::to_string(v);
      made.push_back({input + '\n', brute_force_count(values), why});
    };
    for (const std::size_t size : {std::size_t{16}, std::size_t{256}, std::size_t{512}}) {
      const std::string of = " in a batch of " + std::to_string(size);
      for (const std::int64_t end : {INT64_MAX, INT64_MIN}) {
        // Rising small values, and a pair of one end of the range at the middle.
        std::vector<std::int64_t> pair(size);
        for (std::size_t i = 0; i < size; ++i) pair[i] = static_cast<std::int64_t>(i % 100) + 1;
        pair[size / 2 - 1] = pair[size / 2] = end;
        add(pair, std::to_string(end) + " twice at the middle" + of);
      }
      // The edge values in turn, and the largest value on both sides of the middle.
      std::vector<std::int64_t> edges(size);
      for (std::size_t i = 0; i < size; ++i)
        edges[i] = kEdgeValues[(i * 7) % std::size(kEdgeValues)];
      edges[size / 2 - 2] = edges[size / 2] = INT64_MAX;
      edges[size / 2 - 1] = INT64_MAX - 1;
      add(edges, "the edge values, 9223372036854775807 about the middle" + of);
    }
    // A stretch of 64 at its top: 300 times 63, then 63 62 fifty times (51).
    std::vector<std::int64_t> stretch(300, 63);
    for (int i = 0; i < 50; ++i) stretch.insert(stretch.end(), {63, 62});
    add(stretch, "the top of a stretch of 64 stays on the staircase");
    // Rising by ten with a drop every tenth value: the staircase grows across its first block
    // of storage while batches of mixed values are scanned in halves.
    std::vector<std::int64_t> growing(10'000);
    for (std::size_t i = 0; i < growing.size(); ++i) {
      const auto v = static_cast<std::int64_t>(i);
      growing[i] = i % 10 == 9 ? 10 * v - 15 : 10 * v + 1;
    }
    add(growing, "the staircase grows while batches are scanned in halves");
    return made;
  }();
  return cases;
}

// Every case: the table, then the generated ones.
inline std::vector<CountCase> all_count_cases() {
  std::vector<CountCase> cases(std::begin(kCountCases), std::end(kCountCases));
  for (const GeneratedCase& c : generated_count_cases()) cases.push_back({c.input, c.count, c.why});
  return cases;
}

// Values to put after an input whose values are all present: the count must not change, and a
// reader that takes them in blocks sees the n-th value in the middle of a block with blocks in
// view behind it.
inline constexpr std::string_view kValuesAfter =
    " 7 0 -3 12 5 5 5 0 0 1 -1 8 99 -42 6 6 0 3 2 1 4 4 -9 0 11 13 17 19 23 29 31 37 0 1 2 3 4"
    " 5 6 7 8 9 10 -10 -20 30 40 50 0 0 0 1 1 1 2 2 2 -7 -7 -7 9 9 9 1234 5678 -90 12 34 56 78"
    " 90 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9";

// Whether the stream reads the count and then every one of its values: text after them then
// changes nothing.
inline bool reads_every_value(const std::string& text) {
  std::istringstream in(text);
  long long n = 0;
  if (!(in >> n)) return false;
  for (long long i = 0; i < n; ++i) {
    long long value = 0;
    if (!(in >> value)) return false;
  }
  return true;
}

// The texts a case is run on: its input, and, where all its values are present, the input
// with kValuesAfter behind it.
inline std::vector<std::string> case_texts(const CountCase& c) {
  std::vector<std::string> texts = {std::string(c.input)};
  if (reads_every_value(texts.front())) texts.push_back(texts.front() + std::string(kValuesAfter));
  return texts;
}

}  // namespace staircase::test
