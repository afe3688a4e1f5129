#include "staircase/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "models/stream_model.hpp"
#include "support/chunked_source.hpp"
#include "support/reader_matrix.hpp"
#include "support/text_pieces.hpp"

namespace staircase {
inline namespace v3 {

// Lets failures show a status by name.
void PrintTo(ReadStatus status, std::ostream* out) {
  switch (status) {
    case ReadStatus::ok:
      *out << "ok";
      return;
    case ReadStatus::end:
      *out << "end";
      return;
    case ReadStatus::invalid:
      *out << "invalid";
      return;
    case ReadStatus::out_of_range:
      *out << "out_of_range";
      return;
  }
}

namespace {

using test::bulk_mismatch;
using test::ChunkedSource;
using test::describe;
using test::for_each_reader;
using test::kEdgeBytes;
using test::kInMemory;
using test::kSpaceRuns;
using test::Refills;
using test::stream_position;
using test::stream_read;

// One read from the start of `input`: what it yields and how many bytes it takes.
struct ReadCase {
  std::string_view input;
  std::int64_t value;
  ReadStatus status;
  std::uint64_t consumed;
};

using enum ReadStatus;
constexpr std::string_view kMax = "9223372036854775807";
constexpr std::string_view kMin = "-9223372036854775808";

const ReadCase kReadCases[] = {
    {"", 0, end, 0},
    {" \t\n\v\f\r", 0, end, 6},
    {"7", 7, ok, 1},
    {" 7", 7, ok, 2},
    {"\t7", 7, ok, 2},
    {"\n7", 7, ok, 2},
    {"\v7", 7, ok, 2},
    {"\f7", 7, ok, 2},
    {"\r7", 7, ok, 2},
    {"+7", 7, ok, 2},
    {"-7", -7, ok, 2},
    {"-0", 0, ok, 2},
    {"007", 7, ok, 3},
    {"0000000000000000000000000000042", 42, ok, 31},
    {"-00000000000000000000000000000009223372036854775808", INT64_MIN, ok, 51},
    {"999", 999, ok, 3},
    {"9999", 9999, ok, 4},
    {"-1234", -1234, ok, 5},
    {"12345", 12345, ok, 5},
    {"12345678", 12345678, ok, 8},
    {"123456789", 123456789, ok, 9},
    {"1234567890123456", 1234567890123456, ok, 16},
    {"12345678901234567", 12345678901234567, ok, 17},
    {"1234567890123456789", 1234567890123456789, ok, 19},
    {kMax, INT64_MAX, ok, 19},
    {kMin, INT64_MIN, ok, 20},
    {"9223372036854775808", INT64_MAX, out_of_range, 19},
    {"-9223372036854775809", INT64_MIN, out_of_range, 20},
    {"9999999999999999999", INT64_MAX, out_of_range, 19},
    {"18446744073709551616", INT64_MAX, out_of_range, 20},
    // 20 and 21 digits whose value modulo 2^64 would be in range: no sum may wrap.
    {"18446744073709551617", INT64_MAX, out_of_range, 20},
    {"-18446744073709551617", INT64_MIN, out_of_range, 21},
    {"184467440737095516167", INT64_MAX, out_of_range, 21},
    {"-99999999999999999999999999999999999999", INT64_MIN, out_of_range, 39},
    {"5x", 5, ok, 1},
    {"5-3", 5, ok, 1},
    {"5.5", 5, ok, 1},
    {"0x1A", 0, ok, 1},
    {"1e5", 1, ok, 1},
    {"x", 0, invalid, 0},
    {"  x", 0, invalid, 2},
    {"-", 0, invalid, 1},
    {"+", 0, invalid, 1},
    {"- 5", 0, invalid, 1},
    {"--5", 0, invalid, 1},
    {"+-5", 0, invalid, 1},
    {".5", 0, invalid, 0},
    {std::string_view("\0"
                      "5",
                      2),
     0, invalid, 0},
    {"\x80"
     "5",
     0, invalid, 0},
    {"\xa0"
     "5",
     0, invalid, 0},
    {"\xff", 0, invalid, 0},
};

// Each case read as it stands and with white space after it (which cannot change the first
// read, and puts every token in view of the fast path), in memory and across refills of every
// small size, so that a refill falls at every place of a token.
TEST(Reader, CaseTable) {
  std::vector<Refills> ways = {kInMemory};
  for (const std::size_t chunk : {1u, 2u, 3u, 5u, 8u, 13u, 64u}) {
    for (const std::size_t buffer : {1u, 4u, 64u, 100u}) ways.push_back({chunk, buffer});
  }
  for (const ReadCase& c : kReadCases) {
    for (const bool padded : {false, true}) {
      const std::string text = std::string(c.input) + std::string(padded ? 64 : 0, ' ');
      const std::uint64_t consumed = c.status == end ? text.size() : c.consumed;
      // One read is the same with every kernel; the bulk tests cover those.
      const Kernel kernel = best_kernel();
      const auto check = [&](Reader& reader, const std::string& how) {
        const ReadResult got = reader.next();
        SCOPED_TRACE(describe(text) + " " + how);
        EXPECT_EQ(got.status, c.status);
        if (c.status != end) {
          EXPECT_EQ(got.value, c.value);
        }
        EXPECT_EQ(reader.consumed(), consumed);
        EXPECT_EQ(reader.failed(), c.status != ok);
      };
      for_each_reader(text, ways, check, std::span(&kernel, 1));
    }
  }
}

TEST(Reader, FailureIsFinal) {
  const std::string dense = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16" + std::string(100, ' ');
  for (const std::string_view input : {"x 5", "99999999999999999999 5", "- 5"}) {
    Reader reader(input);
    EXPECT_NE(reader.next().status, ok) << describe(input);
    const std::uint64_t at = reader.consumed();
    EXPECT_EQ(reader.next().status, end) << describe(input);
    EXPECT_EQ(reader.consumed(), at) << describe(input);

    const ReadResult failure = reader.failure();
    EXPECT_NE(failure.status, ok);

    // Bulk reads with every kernel, also where blocks would find numbers to take; the failure
    // stays the one that failed the reader.
    const std::string text = std::string(input) + dense;
    for_each_reader(text, [&](Reader& bulk, const std::string& how) {
      EXPECT_NE(bulk.next().status, ok);
      std::int64_t values[8];
      EXPECT_EQ(bulk.read(values), 0u) << describe(text) << " " << how;
      EXPECT_EQ(bulk.failure().status, failure.status) << how;
      EXPECT_EQ(bulk.failure().value, failure.value) << how;
      EXPECT_EQ(bulk.consumed(), at) << how;
    });
  }
}

TEST(Reader, ReadsASequence) {
  Reader reader("  12\n-3\t+4 5x");
  for (const std::int64_t expected : {12, -3, 4, 5}) {
    const ReadResult got = reader.next();
    ASSERT_EQ(got.status, ok);
    EXPECT_EQ(got.value, expected);
  }
  EXPECT_EQ(reader.next().status, invalid);
}

// Random text made of the pieces numbers are made of, and of what breaks them.
std::string random_text(std::mt19937_64& rng) {
  static constexpr std::string_view kJunk[] = {
      "x",    ".",    "-", "+", "--",   std::string_view("\0", 1),
      "\x80", "\xff", "e", ",", "\x85", "\xa0"};
  std::string text;
  const int tokens = static_cast<int>(rng() % 40);
  for (int t = 0; t < tokens; ++t) {
    switch (rng() % 8) {
      case 0:
        text += kSpaceRuns[static_cast<std::size_t>(rng() % std::size(kSpaceRuns))];
        break;
      case 1:
        text += kJunk[rng() % std::size(kJunk)];
        break;
      case 2:
        text += "-";
        break;
      case 3:
        text += "+";
        break;
      default: {
        // Digit runs of every length that matters: short, around 19 and 20, and longer.
        static constexpr unsigned kLengths[] = {1,  2,  3,  4,  5,  7,  8,  9,
                                                16, 17, 18, 19, 19, 20, 21, 30};
        const unsigned length = kLengths[rng() % std::size(kLengths)];
        const bool zeros = rng() % 8 == 0;
        for (unsigned i = 0; i < length; ++i) {
          text += zeros && i < length / 2 ? '0' : static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 6 == 0) text += rng() % 2 == 0 ? kMax : kMin;
        break;
      }
    }
    if (rng() % 3 != 0) text += kSpaceRuns[static_cast<std::size_t>(rng() % 2)];
  }
  return text;
}

TEST(Reader, MatchesStreamExtraction) {
  std::mt19937_64 rng(20261220);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(rng);
    std::istringstream oracle(text);
    const std::size_t chunk = 1 + static_cast<std::size_t>(rng() % 70);
    ChunkedSource source(text, chunk);
    std::vector<char> buffer(1 + static_cast<std::size_t>(rng() % 200));
    Reader reader(source, buffer);
    for (int read = 0;; ++read) {
      const ReadResult expected = stream_read(oracle);
      const ReadResult got = reader.next();
      ASSERT_EQ(got.status, expected.status)
          << describe(text) << " read " << read << ", chunk " << chunk;
      if (got.status != end) {
        ASSERT_EQ(got.value, expected.value) << describe(text) << " read " << read;
      }
      if (got.status != end || expected.status != end) {
        ASSERT_EQ(reader.consumed(), stream_position(oracle)) << describe(text) << " read " << read;
      }
      if (expected.status != ok) break;
    }
  }
}

// read() in bulk, as the program reads, against the same oracle: the same values, then the same
// failure at the same place, with every kernel.
TEST(Reader, BulkReadsMatchStreamExtraction) {
  std::mt19937_64 rng(1220);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    while (text.size() < 300) text += random_text(rng);
    const std::size_t chunk = 1 + static_cast<std::size_t>(rng() % 300);
    const std::size_t buffer_size = 1 + static_cast<std::size_t>(rng() % 400);
    const std::size_t batch = 1 + static_cast<std::size_t>(rng() % 9);
    for_each_reader(text, {{chunk, buffer_size}}, [&](Reader& reader, const std::string& how) {
      ASSERT_EQ(bulk_mismatch(reader, text, batch), "") << describe(text) << " " << how;
    });
  }
}

// Text of the kind the block kernels take: many short numbers, signs, every kind of white
// space, and now and then what a block leaves to the reads one by one (long and out-of-range
// numbers, leading zeros, a lone or doubled sign, '+', garbage).
std::string dense_text(std::mt19937_64& rng, std::size_t size) {
  static constexpr std::string_view kRare[] = {"-",
                                               "+7",
                                               "--1",
                                               "x",
                                               "9223372036854775807",
                                               "-9223372036854775808",
                                               "9223372036854775808",
                                               "99999999999999999999",
                                               "000000000000000000042",
                                               "1234567890123456789",
                                               "5-3"};
  std::string text;
  while (text.size() < size) {
    const std::uint64_t pick = rng() % 100;
    if (pick == 0) {
      text += kRare[rng() % std::size(kRare)];
    } else if (pick == 1) {  // a byte at the edge of a class: what a block must not misread
      text += kEdgeBytes[static_cast<std::size_t>(rng() % kEdgeBytes.size())];
    } else {
      // Lengths 1 to 18, short ones most often.
      const unsigned length =
          pick < 50 ? 1 : 1 + static_cast<unsigned>(rng() % (pick < 80 ? 8 : 18));
      if (rng() % 3 == 0) text += '-';
      for (unsigned i = 0; i < length; ++i) text += static_cast<char>('0' + rng() % 10);
    }
    text +=
        rng() % 4 == 0 ? kSpaceRuns[static_cast<std::size_t>(rng() % std::size(kSpaceRuns))] : " ";
  }
  return text;
}

// Dense text with every kernel, in memory and through refills of every size around a block.
TEST(Reader, KernelsReadDenseTextExactly) {
  std::mt19937_64 rng(64);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = dense_text(rng, 100 + static_cast<std::size_t>(rng() % 3000));
    const std::size_t batch = 1 + static_cast<std::size_t>(rng() % 70);
    const std::size_t chunk = 1 + rng() % 4096;
    const std::size_t buffer_size = 90 + static_cast<std::size_t>(rng() % 300);
    for_each_reader(
        text, {kInMemory, {chunk, buffer_size}}, [&](Reader& reader, const std::string& how) {
          ASSERT_EQ(bulk_mismatch(reader, text, batch), "") << describe(text) << " " << how;
        });
  }
}

// Each awkward token at every offset of a block, after dense short numbers that put the block
// kernels to work, and at every place of a buffer's end.
TEST(Reader, EveryTokenAtEveryBlockOffset) {
  // Tokens, and each byte at the edge of a class alone.
  std::vector<std::string> probes;
  for (const char c : kEdgeBytes) probes.emplace_back(1, c);
  for (const std::string_view token : {"7",
                                       "-7",
                                       "12345678",
                                       "-12345678",
                                       "123456789",
                                       "1234567890123456",
                                       "-1234567890123456",
                                       "12345678901234567",
                                       "9223372036854775807",
                                       "-9223372036854775808",
                                       "9223372036854775808",
                                       "99999999999999999999",
                                       "00000000000000000000000001",
                                       "-",
                                       "+5",
                                       "5x",
                                       "5-3",
                                       "x",
                                       "--1",
                                       "-0"}) {
    probes.emplace_back(token);
  }
  std::string tail;
  for (int i = 0; i < 100; ++i) tail += " " + std::to_string(i % 10);
  for (const std::string& probe : probes) {
    for (std::size_t offset = 0; offset < 130; ++offset) {
      std::string text;
      while (text.size() < offset) text += "3 ";
      text.resize(offset);
      text += probe;
      text += tail;
      for_each_reader(text, {kInMemory, {96, 96}, {97, 97}, {128, 128}, {200, 200}},
                      [&](Reader& reader, const std::string& how) {
                        ASSERT_EQ(bulk_mismatch(reader, text, 32), "")
                            << describe(text) << " " << how;
                      });
    }
  }
}

// What a take that throws leaves: the values handed over, the throwing batch among them; the
// reader after them, or after the read that did not end `ok` where that read came before the
// batch was handed over (failure() then tells it, and the batch is the last); reading on gives
// the values not handed over, none twice, and stops where the stream stops.
struct Handed {
  std::vector<std::int64_t> values;
  std::size_t calls = 0;
  std::size_t throw_at = 0;
};

struct TakeThrew {};

void take_then_throw(void* context, std::span<const std::int64_t> batch) {
  Handed& handed = *static_cast<Handed*>(context);
  handed.values.insert(handed.values.end(), batch.begin(), batch.end());
  if (handed.calls++ == handed.throw_at) throw TakeThrew{};
}

// Where the stream stands after extracting `count` values of `text`.
std::uint64_t stream_position_after(const std::string& text, std::size_t count) {
  std::istringstream in(text);
  for (std::size_t i = 0; i < count; ++i) (void)stream_read(in);
  return stream_position(in);
}

// Checks one throwing take over `reader` (fresh over `text`); returns whether the take threw.
bool check_throwing_take(Reader& reader, const std::string& text, const test::StreamReads& reads,
                         std::int64_t limit, std::size_t throw_at, const std::string& how) {
  Handed handed;
  handed.throw_at = throw_at;
  try {
    (void)reader.read_batches(limit, take_then_throw, &handed);
    return false;
  } catch (const TakeThrew&) {
  }
  const std::string where =
      describe(text.substr(0, 80)) + ", throw at batch " + std::to_string(throw_at) + ", " + how;
  const std::size_t got = handed.values.size();
  const ReadResult failure = reader.failure();
  if (!reader.failed()) {
    EXPECT_EQ(reader.consumed(), stream_position_after(text, got)) << where;
  } else {
    // The read that stopped the values came before the last batch went over.
    EXPECT_EQ(got, reads.values.size()) << where;
    EXPECT_EQ(failure.status, reads.stop.status) << where;
    EXPECT_EQ(reader.consumed(), reads.position) << where;
  }
  // Reading on: the rest, none lost or twice, up to the limit.
  std::vector<std::int64_t> all = handed.values;
  std::int64_t rest[64];
  for (std::size_t n = 0; static_cast<std::int64_t>(all.size()) < limit;) {
    n = reader.read(std::span<std::int64_t>(
        rest, std::min<std::size_t>(64, static_cast<std::size_t>(limit) - all.size())));
    all.insert(all.end(), rest, rest + n);
    if (n == 0) break;
  }
  std::vector<std::int64_t> expected = reads.values;
  if (static_cast<std::int64_t>(expected.size()) > limit) {
    expected.resize(static_cast<std::size_t>(limit));
  }
  EXPECT_EQ(all, expected) << where;
  return true;
}

TEST(Reader, ThrowingTakeLeavesTheReaderAfterWhatItHandedOver) {
  // After the values, white space and a lone '-': the failed read takes them all.
  {
    Reader reader(std::string_view("1 2  -"));
    Handed handed;
    EXPECT_THROW((void)reader.read_batches(10, take_then_throw, &handed), TakeThrew);
    EXPECT_EQ(handed.values, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(reader.consumed(), 6U);
    EXPECT_EQ(reader.failure().status, ReadStatus::invalid);
  }
  std::vector<std::string> texts = {
      "1 2  -", "1 2  ", "1 2 x", "1 2", "7", "1 2 3 4 5", "1 99999999999999999999 2", "1 2 5x"};
  std::mt19937_64 rng(1241);
  for (std::size_t size = 200; size <= 4000; size += 200) texts.push_back(dense_text(rng, size));
  std::string exact;  // exactly two batches of values, then the end
  for (std::size_t i = 0; i < std::size_t{512}; ++i) exact += std::to_string(i % 10) + " ";
  texts.push_back(exact);
  std::size_t checked = 0;
  for (const std::string& text : texts) {
    const test::StreamReads reads = test::stream_reads(text);
    for (const std::int64_t limit : {std::int64_t{1} << 40, std::int64_t{3}, std::int64_t{300}}) {
      for (std::size_t throw_at = 0;; ++throw_at) {
        bool threw = false;
        for_each_reader(text, {kInMemory, test::kSmallRefills, test::kLargeRefills},
                        [&](Reader& reader, const std::string& how) {
                          threw = check_throwing_take(reader, text, reads, limit, throw_at, how) ||
                                  threw;
                          checked += 1;
                        });
        if (!threw) break;
      }
    }
  }
  EXPECT_GT(checked, 4000U);
}

}  // namespace
}  // namespace v3
}  // namespace staircase
