#include "staircase/staircase.hpp"
#include "scanning/feeder_ways.hpp"
#include "staircase/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "models/brute_force.hpp"
#include "support/batch_ways.hpp"

namespace staircase {
inline namespace v3 {
namespace {

TEST(Staircase, StartsEmpty) {
  Staircase s;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.elements(), std::vector<std::int64_t>{});
}

// 5, then 3 pops it; 8 goes on top; 3 pops the 8 and finds itself; 9 goes on top.
TEST(Staircase, HoldsTheSuffixMinima) {
  Staircase s;
  for (const std::int64_t v : {5, 3, 8, 3, 9}) (void)s.feed(v);
  EXPECT_EQ(s.elements(), (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.largest(), 9);
}

TEST(Staircase, FeedReportsMatches) {
  struct Case {
    std::vector<std::int64_t> values;
    std::vector<bool> matches;
  };
  const Case cases[] = {
      {{3, 3, 3}, {false, true, true}},
      {{1, 2, 1}, {false, false, true}},
      {{2, 1, 2}, {false, false, false}},
      {{-1, 0, -1}, {false, false, true}},
      {{INT64_MIN, INT64_MIN}, {false, true}},
      {{INT64_MIN, INT64_MAX, INT64_MIN}, {false, false, true}},
      {{INT64_MAX, INT64_MIN, INT64_MAX}, {false, false, false}},
      // Twenty rising values, then one that pops more than eight at once and matches.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 3},
       {false, false, false, false, false, false, false, false, false, false, false,
        false, false, false, false, false, false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    Staircase s;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(s.feed(c.values[i]), c.matches[i]) << "value " << i << " of " << c.values.size();
    }
  }
}

TEST(Staircase, FeedRunCountsAllButTheFirstUnlessOnTop) {
  Staircase s;
  EXPECT_EQ(s.feed_run(0, 0), 0);
  EXPECT_EQ(s.feed_run(0, -3), 0);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.feed_run(5, 1), 0);
  EXPECT_EQ(s.feed_run(0, INT64_MAX), INT64_MAX - 1);  // pops the 5
  EXPECT_EQ(s.feed_run(0, INT64_MAX), INT64_MAX);      // 0 already on top
  EXPECT_EQ(s.elements(), (std::vector<std::int64_t>{0}));
}

// A staircase far beyond its first block, then a value that brings it down to one element.
TEST(Staircase, GrowsAndShrinks) {
  Staircase s;
  constexpr std::int64_t kCount = 3'000'000;
  for (std::int64_t v = 1; v <= kCount; ++v) ASSERT_FALSE(s.feed(v));
  EXPECT_EQ(s.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(s.largest(), kCount);
  EXPECT_TRUE(s.feed(1));
  EXPECT_EQ(s.size(), 1u);
  Staircase moved = std::move(s);
  EXPECT_EQ(moved.largest(), 1);
  EXPECT_FALSE(moved.feed(0));
  EXPECT_EQ(moved.elements(), (std::vector<std::int64_t>{0}));
}

// Staircases moved (constructed, assigned over an empty one and over one with a block of its
// own, swapped) and then fed far past the block they took over, value by value and in batches:
// each must grow the block it holds now, and the one it gave up must be freed once.
TEST(Staircase, MovedStaircasesGrowTheBlockTheyTookOver) {
  constexpr std::int64_t kMoved = 8'000;  // inside the first block
  constexpr std::int64_t kFed = 800'000;  // many times that block
  const auto rising = [](std::int64_t from, std::int64_t count) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), from);
    return values;
  };
  const auto filled = [](std::int64_t from, std::int64_t count) {
    Staircase s;
    for (std::int64_t v = from; v < from + count; ++v) EXPECT_FALSE(s.feed(v));
    return s;
  };
  // Feeds the values after `from` up to `from + kFed`, and checks the staircase holds them all.
  const auto feed_far = [&](Staircase& s, std::int64_t first, std::int64_t from, bool batches,
                            const char* how) {
    if (batches) {
      EXPECT_EQ(s.feed(rising(from, kFed)), 0) << how;
    } else {
      for (std::int64_t v = from; v < from + kFed; ++v) ASSERT_FALSE(s.feed(v)) << how << " " << v;
    }
    EXPECT_EQ(s.elements(), rising(first, from + kFed - first)) << how;
    EXPECT_TRUE(s.feed(first)) << how;
    EXPECT_EQ(s.size(), 1u) << how;
  };
  for (const bool batches : {false, true}) {
    {
      Staircase source = filled(1, kMoved);
      Staircase moved(std::move(source));
      feed_far(moved, 1, 1 + kMoved, batches, "constructed");
      source = Staircase();
      feed_far(source, 5, 5, batches, "the source, given a new staircase");
    }
    {
      Staircase source = filled(1, kMoved);
      Staircase moved;
      moved = std::move(source);
      feed_far(moved, 1, 1 + kMoved, batches, "assigned over an empty staircase");
    }
    {
      Staircase source = filled(1, kMoved);
      Staircase moved = filled(-50, 40);
      moved = std::move(source);
      feed_far(moved, 1, 1 + kMoved, batches, "assigned over a staircase with a block");
      source = filled(-50, 40);
      feed_far(source, -50, -10, batches, "the source, given a staircase with a block");
    }
    {
      Staircase a = filled(1, kMoved);
      Staircase b = filled(-50, 40);
      std::swap(a, b);
      feed_far(b, 1, 1 + kMoved, batches, "swapped, the larger");
      feed_far(a, -50, -10, batches, "swapped, the smaller");
    }
  }
}

// Rising batches far beyond the first block: each batch grows the staircase on its own.
TEST(Staircase, GrowsThroughRisingBatches) {
  constexpr std::int64_t kCount = 1'000'000;
  std::vector<std::int64_t> values(kCount);
  for (std::int64_t i = 0; i < kCount; ++i) values[static_cast<std::size_t>(i)] = 3 * i - kCount;
  Staircase s;
  EXPECT_EQ(s.feed(values), 0);
  EXPECT_EQ(s.elements(), values);
  EXPECT_EQ(s.feed(std::vector<std::int64_t>{-kCount, -kCount}), 2);
  EXPECT_EQ(s.elements(), std::vector<std::int64_t>{-kCount});
}

// The bytes of address space this process has mapped, from /proc/self/maps; nullopt where
// there is no such file.
std::optional<std::uint64_t> mapped_bytes() {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return std::nullopt;
  std::uint64_t total = 0;
  for (std::string line; std::getline(maps, line);) {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    char dash = 0;
    std::istringstream(line) >> std::hex >> from >> dash >> to;
    total += to - from;
  }
  return total;
}

// Staircases made, grown past their first block and destroyed, again and again, as a program
// that counts many inputs does: the address space mapped stays where it was.
TEST(Staircase, GivesItsStorageBack) {
  std::vector<std::int64_t> rising(40'000);  // 320 KB of elements: a block of 512 KiB
  std::iota(rising.begin(), rising.end(), std::int64_t{0});
  {
    // Whatever the heap maps the first time for the small blocks a staircase starts with (a
    // sanitizer's allocator maps a region for each size), and reading the file.
    Staircase warm_up;
    ASSERT_EQ(warm_up.feed(rising), 0);
  }
  (void)mapped_bytes();
  const std::optional<std::uint64_t> before = mapped_bytes();
  if (!before) GTEST_SKIP() << "no /proc/self/maps to read";
  constexpr int kStaircases = 32;
  for (int i = 0; i < kStaircases; ++i) {
    Staircase s;
    ASSERT_EQ(s.feed(rising), 0);
  }
  const std::uint64_t after = mapped_bytes().value_or(0);
  EXPECT_LT(after, *before + (std::uint64_t{4} << 20))
      << "mapped " << *before << " bytes before " << kStaircases << " staircases of "
      << rising.size() << " values, " << after << " after";
}

// Staircases of a few values, many of them alive at once (small pieces, short inputs): each
// takes a small block from the heap, never a mapping of its own. 2,000 mappings of 64 KiB
// would add 125 MiB of address space.
TEST(Staircase, SmallStaircasesMapNothing) {
  (void)mapped_bytes();
  const std::optional<std::uint64_t> before = mapped_bytes();
  if (!before) GTEST_SKIP() << "no /proc/self/maps to read";
  constexpr std::size_t kStaircases = 2000;
  std::vector<Staircase> staircases(kStaircases);
  for (std::size_t i = 0; i < kStaircases; ++i) {
    const std::int64_t values[] = {3, static_cast<std::int64_t>(i), 7, 9, 9, 1, 5};
    std::int64_t matches = 0;
    for (std::size_t j = 0; j < std::size(values); ++j)
      matches += test::is_match(values, j) ? 1 : 0;
    EXPECT_EQ(staircases[i].feed(values), matches);
  }
  const std::uint64_t after = mapped_bytes().value_or(0);
  EXPECT_LT(after, *before + (std::uint64_t{16} << 20))
      << "mapped " << *before << " bytes before " << kStaircases << " small staircases, " << after
      << " after";
}

// Random sequences, from narrow value ranges (many matches) to the full range with its
// bounds: every step agrees with the set-based scan and with the definition of a match.
TEST(Staircase, MatchesTheDefinition) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const auto length = static_cast<std::size_t>(rng() % 300);
    const std::uint64_t spread = std::uint64_t{1} << (rng() % 64);
    std::vector<std::int64_t> values(length);
    for (auto& v : values) {
      switch (rng() % 16) {
        case 0:
          v = INT64_MIN;
          break;
        case 1:
          v = INT64_MAX;
          break;
        default:
          v = static_cast<std::int64_t>(rng() % spread) - static_cast<std::int64_t>(spread / 2);
      }
    }
    Staircase s;
    test::SetScan reference;
    for (std::size_t i = 0; i < length; ++i) {
      const bool match = s.feed(values[i]);
      ASSERT_EQ(match, test::is_match(values, i)) << "round " << round << " position " << i;
      ASSERT_EQ(match, reference.feed(values[i]));
      ASSERT_EQ(s.size(), reference.s.size());
      ASSERT_EQ(s.largest(), values[i]);
    }
    ASSERT_EQ(s.elements(), reference.elements());
  }
}

// Values fed in batches take the short ways (all equal, rising, all in one stretch of 64)
// where they can. Batches of every shape that reaches them, at the ends of the range too (where the
// stretch holds INT64_MIN, whose key is the guards' own), must count and leave the staircase
// exactly as the set-based scan does.
TEST(Staircase, BatchesMatchTheSetScan) {
  std::mt19937_64 rng(17);
  const std::int64_t kCentres[] = {INT64_MIN, INT64_MIN + 40, -64,      -1, 0, 63,
                                   1000,      INT64_MAX - 70, INT64_MAX};
  for (int round = 0; round < 3000; ++round) {
    Staircase s;
    test::SetScan reference;
    std::int64_t matches = 0;
    std::int64_t expected = 0;
    {
      detail::Feeder feed(s);
      for (int batch = 0; batch < 12; ++batch) {
        const std::int64_t centre = kCentres[rng() % std::size(kCentres)];
        const std::uint64_t spread = std::uint64_t{1} << (rng() % 9);  // 1 to 256
        std::vector<std::int64_t> values(1 + static_cast<std::size_t>(rng() % 40));
        for (auto& v : values) {
          // Offsets that stay inside the range: below the centre near INT64_MAX, above it near
          // INT64_MIN.
          const auto offset = static_cast<std::int64_t>(rng() % spread);
          v = centre > 0 ? centre - offset : centre + offset;
        }
        if (rng() % 4 == 0) {  // rising; the first value may still remove and match
          std::sort(values.begin(), values.end());
          values.erase(std::unique(values.begin(), values.end()), values.end());
        }
        matches += feed(values);
        for (const std::int64_t v : values)
          expected += static_cast<std::int64_t>(reference.feed(v));
        ASSERT_EQ(matches, expected) << "round " << round << " batch " << batch;
      }
    }
    ASSERT_EQ(s.elements(), reference.elements()) << "round " << round;
  }
}

// A batch that takes none of the short ways is scanned in two halves at once and joined. Every
// length from 16 to 96 after staircases of every size, in sequences that keep the join busy:
// random over the whole range and its bounds, mostly rising, falling, mostly equal, and
// clustered with far outliers. Counts and contents must be those of the set-based scan.
TEST(Staircase, HalvedBatchesMatchTheSetScan) {
  std::mt19937_64 rng(23);
  const auto pick = [&](int kind, std::int64_t i) -> std::int64_t {
    const std::uint64_t r = rng();
    if (r % 23 == 0) return r % 2 == 0 ? INT64_MIN : INT64_MAX;
    switch (kind) {
      case 0:  // anywhere
        return static_cast<std::int64_t>(r);
      case 1:  // rising, with a drop now and then
        return r % 8 == 0 ? static_cast<std::int64_t>(r >> 40) : 1000 * i;
      case 2:  // falling
        return -1000 * i + static_cast<std::int64_t>(r % 1500);
      case 3:  // mostly one value
        return r % 4 == 0 ? static_cast<std::int64_t>(r % 1000) : 500;
      default:  // a few values close together, and some far away
        return r % 5 == 0 ? static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r % 200);
    }
  };
  for (int kind = 0; kind < 5; ++kind) {
    for (std::size_t length = 16; length <= 96; ++length) {
      Staircase s;
      test::SetScan reference;
      std::int64_t i = 0;
      const auto prefix = static_cast<std::size_t>(rng() % 200);
      for (std::size_t p = 0; p < prefix; ++p, ++i) {
        const std::int64_t v = pick(kind, i);
        (void)s.feed(v);
        (void)reference.feed(v);
      }
      std::vector<std::int64_t> batch(length);
      for (auto& v : batch) v = pick(kind, i++);
      std::int64_t expected = 0;
      for (const std::int64_t v : batch) expected += static_cast<std::int64_t>(reference.feed(v));
      {
        detail::Feeder feed(s);
        ASSERT_EQ(feed(batch), expected) << "kind " << kind << ", length " << length;
      }
      ASSERT_EQ(s.elements(), reference.elements()) << "kind " << kind << ", length " << length;
    }
  }
}

// A staircase and the set scan fed the same values.
struct ScanPair {
  Staircase s;
  test::SetScan reference;

  // Feeds `batch` the way given and checks the count and what is left against the set scan.
  void check_batch(test::Way way, const std::vector<std::int64_t>& batch, const char* onto) {
    ASSERT_TRUE(detail::FeederWays::takes(way, batch))
        << test::way_name(way) << " does not take " << test::describe_values(batch);
    const std::size_t before = reference.s.size();
    std::int64_t matches = 0;
    {
      detail::Feeder feed(s);
      matches = detail::FeederWays::feed_as(feed, way, batch);
    }
    ASSERT_EQ(matches, reference.feed(batch))
        << test::way_name(way) << ", onto " << onto << " of " << before << " elements, batch "
        << test::describe_values(batch);
    ASSERT_EQ(s.elements(), reference.elements())
        << test::way_name(way) << ", onto " << onto << ", batch " << test::describe_values(batch);
  }
};

// A few of the edge values, so that values repeat and match; one time in three all of them, so
// that blocks of eight distinct values come too (the window scan takes those another way).
std::vector<std::int64_t> small_alphabet(std::mt19937_64& rng) {
  if (rng() % 3 == 0) return {std::begin(test::kEdgeValues), std::end(test::kEdgeValues)};
  std::vector<std::int64_t> alphabet(2 + static_cast<std::size_t>(rng() % 4));
  for (auto& v : alphabet)
    v = test::kEdgeValues[static_cast<std::size_t>(rng() % std::size(test::kEdgeValues))];
  return alphabet;
}

// Each way is a test of its own, so that one this processor lacks shows as skipped, with why.
std::string way_test_name(const testing::TestParamInfo<test::Way>& way) {
  return test::way_identifier(way.param);
}
class EveryWay : public testing::TestWithParam<test::Way> {
 protected:
  void SetUp() override {
    if (!detail::FeederWays::offered(GetParam())) {
      GTEST_SKIP() << test::way_name(GetParam())
                   << ": this build or processor lacks its instructions"
                   << detail::window_avx512::kFeatures;
    }
  }
};
INSTANTIATE_TEST_SUITE_P(Feeder, EveryWay, testing::ValuesIn(detail::FeederWays::kWays),
                         way_test_name);

// Every way a batch can go, forced, with batches of every length from 1 to past the largest the
// reader hands over (two hand-overs; so every split into halves, and into pieces of halves),
// drawn from small alphabets of edge values. Each goes onto an empty staircase, onto what all
// batches before it left, and, for a spread of lengths, onto a staircase that the batch grows
// across the end of its first block of storage. Each count and the staircase left behind must
// be the set scan's.
TEST_P(EveryWay, MatchesTheSetScan) {
  constexpr std::size_t kLongest = Reader::kMaxBatch + 20;
  std::mt19937_64 rng(41);
  const test::Way way = GetParam();
  ScanPair chained;
  for (std::size_t length = 1; length <= kLongest; ++length) {
    const std::vector<std::int64_t> alphabet = small_alphabet(rng);
    const auto draw = [&] {
      std::vector<std::int64_t> drawn(length);
      for (auto& v : drawn) v = alphabet[static_cast<std::size_t>(rng() % alphabet.size())];
      return test::batch_for(way, drawn);
    };
    ScanPair{}.check_batch(way, draw(), "an empty staircase");
    chained.check_batch(way, draw(), "the staircase of the batches before");
    if (length % 16 == 0 || length > Reader::kMaxBatch - 16) {
      // Rising values below -1, so that most edge values stack on them (8,176 elements fill
      // the first block beside the guards).
      ScanPair full;
      std::vector<std::int64_t> rising(8176 - length +
                                       static_cast<std::size_t>(rng() % (length + 8)));
      for (std::size_t i = 0; i < rising.size(); ++i) {
        rising[i] = INT64_MIN + 2 + static_cast<std::int64_t>(i) * (std::int64_t{1} << 49);
      }
      (void)full.s.feed(rising);
      full.reference.s.insert(rising.begin(), rising.end());
      full.check_batch(way, draw(), "a nearly full first block");
    }
    if (testing::Test::HasFatalFailure()) return;
  }
}

// For the window scan the split is that between blocks of eight (16 and 32 split there), and
// between a block and the window of the staircase's top that the block before it left.
class AtTheSplit : public EveryWay {};
INSTANTIATE_TEST_SUITE_P(Feeder, AtTheSplit, testing::Values(test::Way::halves, test::Way::window),
                         way_test_name);

// Every sequence of up to five values of the range's ends and 0's neighbours, at the end of a
// halved batch's first half, at the start of its second and across the split, in batches of a
// spread of lengths filled with the same values, each onto what the batches before it left.
TEST_P(AtTheSplit, EveryShortSequence) {
  constexpr std::int64_t kValues[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX};
  constexpr std::size_t kCount = std::size(kValues);
  std::mt19937_64 rng(43);
  for (const std::size_t length :
       {std::size_t{16}, std::size_t{23}, std::size_t{32}, std::size_t{40}}) {
    const std::size_t half = length / 2;
    ScanPair chained;
    for (std::size_t size = 1; size <= 5; ++size) {
      std::size_t sequences = 1;
      for (std::size_t i = 0; i < size; ++i) sequences *= kCount;
      // Where the sequence starts: ending at the split, starting there, and across it.
      for (const std::size_t start : {half - size, half, half - size / 2}) {
        for (std::size_t code = 0; code < sequences; ++code) {
          std::vector<std::int64_t> batch(length);
          for (auto& v : batch) v = kValues[static_cast<std::size_t>(rng() % kCount)];
          for (std::size_t i = 0, c = code; i < size; ++i, c /= kCount) {
            batch[start + i] = kValues[c % kCount];
          }
          chained.check_batch(GetParam(), batch, "the staircase of the batches before");
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// Runs of rising values, as in a sawtooth: the window scan puts a block of eight that rises from
// above the top on top whole. Runs with a value now and then repeated, or that go on from just
// at, above or below where the last block ended, and restart lower, each chained onto what the
// batches before left, must count as the set scan does, by each scan of long batches.
TEST(Staircase, RisingRunsMatchTheSetScan) {
  std::mt19937_64 rng(47);
  for (const test::Way way : {test::Way::window, test::Way::halves, test::Way::chosen}) {
    if (!detail::FeederWays::offered(way)) continue;
    ScanPair chained;
    std::int64_t next = 0;
    for (int batch = 0; batch < 400; ++batch) {
      std::vector<std::int64_t> values(16 + static_cast<std::size_t>(rng() % 300));
      for (auto& v : values) {
        const std::uint64_t r = rng() % 64;
        if (r == 0) next -= static_cast<std::int64_t>(rng() % 200);  // a restart lower
        v = next;
        next += r < 4 ? 0 : r < 8 ? -1 : 1 + static_cast<std::int64_t>(r % 3);
      }
      chained.check_batch(way, values, "the staircase of the batches before");
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Which batches take the halves: long ones of no short way, and where the processor runs the
// window scan, that instead. Another way would count the same, only slower.
TEST(Staircase, LongMixedBatchesTakeTheHalvesOrTheWindow) {
  const bool window = detail::FeederWays::offered(detail::FeederWays::Way::window);
  std::mt19937_64 rng(31);
  std::vector<std::int64_t> wide(64);
  for (auto& v : wide) v = static_cast<std::int64_t>(rng());
  std::vector<std::int64_t> rising(64);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = 1000 * static_cast<std::int64_t>(i);
  const std::vector<std::int64_t> falling(rising.rbegin(), rising.rend());
  const struct {
    std::vector<std::int64_t> values;
    std::uint64_t halved;
    const char* why;
  } cases[] = {
      {wide, 64, "64 random values"},
      {std::vector<std::int64_t>(wide.begin(), wide.begin() + 16), 16, "16 random values"},
      {std::vector<std::int64_t>(wide.begin(), wide.begin() + 15), 0, "15 random values"},
      {rising, 0, "rising values"},
      {falling, 0, "falling values"},
      {std::vector<std::int64_t>(64, 7), 0, "equal values"},
  };
  for (const auto& c : cases) {
    Staircase s;
    detail::Feeder feed(s);
    (void)feed(c.values);
    EXPECT_EQ(feed.values_halved(), window ? 0 : c.halved) << c.why;
    EXPECT_EQ(feed.values_windowed(), window ? c.halved : 0) << c.why;
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
