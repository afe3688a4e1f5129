#include "staircase/pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/brute_force.hpp"
#include "models/set_scan.hpp"
#include "models/stream_model.hpp"
#include "pieces/count_text_cut.hpp"
#include "pieces/pieces_internal.hpp"
#include "staircase/count.hpp"
#include "staircase/text_pieces.hpp"
#include "support/cases.hpp"
#include "support/edge_values.hpp"
#include "support/reader_matrix.hpp"
#include "support/text_pieces.hpp"
#include "support/text_steps.hpp"
#include "support/value_shapes.hpp"

namespace staircase {
inline namespace v3 {
namespace {

using Values = std::vector<std::int64_t>;

// A random number below `bound`.
std::size_t below(std::mt19937_64& rng, std::size_t bound) {
  return static_cast<std::size_t>(rng() % bound);
}

std::string show(std::span<const std::int64_t> values) {
  std::string out = "{";
  for (const std::int64_t v : values) out += (out.size() > 1 ? " " : "") + std::to_string(v);
  return out + "}";
}

// What a summary must hold, from the definitions: no scan, no join.
struct ModelPiece {
  std::int64_t size = 0;
  bool zero = false;
  std::int64_t matches = 0;
  Values minima;     // each value below every earlier one
  Values staircase;  // each value no later value is below, once, ascending
};

ModelPiece model_piece(std::span<const std::int64_t> values) {
  ModelPiece model;
  model.size = static_cast<std::int64_t>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    model.zero |= values[i] == 0;
    model.matches += static_cast<std::int64_t>(test::is_match(values, i));
    if (model.minima.empty() || values[i] < model.minima.back()) model.minima.push_back(values[i]);
    const bool stays =
        std::all_of(values.begin() + static_cast<std::ptrdiff_t>(i) + 1, values.end(),
                    [&](std::int64_t later) { return later >= values[i]; });
    if (stays) model.staircase.push_back(values[i]);
  }
  std::sort(model.staircase.begin(), model.staircase.end());
  model.staircase.erase(std::unique(model.staircase.begin(), model.staircase.end()),
                        model.staircase.end());
  return model;
}

// What differs between a piece and the model, or "".
std::string differs(const Piece& piece, const ModelPiece& model) {
  if (piece.size() != model.size) return "size " + std::to_string(piece.size());
  if (piece.holds_zero() != model.zero) return "the 0 flag";
  if (piece.inner_matches() != model.matches) {
    return "inner matches " + std::to_string(piece.inner_matches()) + ", not " +
           std::to_string(model.matches);
  }
  const Values minima = piece.prefix_minima();
  const Values stairs = piece.staircase();
  if (!std::equal(minima.begin(), minima.end(), model.minima.begin(), model.minima.end())) {
    return "prefix minima " + show(piece.prefix_minima()) + ", not " + show(model.minima);
  }
  if (!std::equal(stairs.begin(), stairs.end(), model.staircase.begin(), model.staircase.end())) {
    return "staircase " + show(piece.staircase()) + ", not " + show(model.staircase);
  }
  return "";
}

// The values the program stores for a whole input: n, then the values read, then zeros, at
// most three of them (more add nothing a summary's join could get wrong).
Values stored_values(std::string_view text) {
  std::istringstream in{std::string(text)};
  long long n = 0;
  in >> n;
  Values values;
  while (static_cast<std::int64_t>(values.size()) < n && in) {
    long long value = 0;
    in >> value;
    values.push_back(value);
  }
  const std::int64_t zeros =
      std::min<std::int64_t>(n - static_cast<std::int64_t>(values.size()), 3);
  values.insert(values.end(), static_cast<std::size_t>(std::max<std::int64_t>(zeros, 0)), 0);
  return values;
}

// Small alphabets of the values where a join could go wrong: both ends of the range and their
// neighbours, 0 and ±1, values 63 and 64 apart (the edges of the scan's stretch of 64).
const std::vector<Values>& alphabets() {
  static const std::vector<Values> made = {
      {INT64_MIN, INT64_MIN + 1, INT64_MAX},
      {INT64_MAX, INT64_MAX - 1, INT64_MIN},
      {-1, 0, 1},
      {1, 64, 65},
      {INT64_MIN, -1, 0, 1, INT64_MAX},
      {0, 63, 64, 127, 128},
  };
  return made;
}

// The sequences the join is checked on: the case table's, every sequence of up to 6 values over
// each alphabet (5 over the larger ones), and longer random ones over the alphabets and of every
// batch shape (long enough that the scan takes its batch ways inside a piece).
std::vector<Values> join_sequences() {
  std::vector<Values> sequences;
  for (const test::CountCase& c : test::all_count_cases()) {
    sequences.push_back(stored_values(c.input));
  }
  for (const Values& alphabet : alphabets()) {
    for (std::size_t length = 1; length <= (alphabet.size() <= 3 ? 6U : 5U); ++length) {
      std::vector<std::size_t> digits(length, 0);
      for (;;) {
        Values values(length);
        for (std::size_t i = 0; i < length; ++i) values[i] = alphabet[digits[i]];
        sequences.push_back(values);
        std::size_t at = 0;
        while (at < length && ++digits[at] == alphabet.size()) digits[at++] = 0;
        if (at == length) break;
      }
    }
  }
  std::mt19937_64 rng(29);
  for (int round = 0; round < 36; ++round) {
    const Values& alphabet = alphabets()[static_cast<std::size_t>(round) % alphabets().size()];
    Values values(1 + below(rng, 600));
    for (std::int64_t& v : values) v = alphabet[below(rng, alphabet.size())];
    sequences.push_back(values);
    sequences.push_back(test::shaped_values(rng, 1 + below(rng, 600)));
  }
  return sequences;
}

Values part(const Values& values, std::size_t from, std::size_t to) {
  return {values.begin() + static_cast<std::ptrdiff_t>(from),
          values.begin() + static_cast<std::ptrdiff_t>(to)};
}

TEST(Piece, SummaryHoldsWhatTheDefinitionsSay) {
  for (const Values& values : join_sequences()) {
    if (values.size() > 2000) continue;  // the model is quadratic
    const Piece piece = summarize(values);
    ASSERT_EQ(differs(piece, model_piece(values)), "") << show(values);
    ASSERT_EQ(piece.count(), test::brute_force_count(values)) << show(values);
  }
  const Piece empty = summarize(Values{});
  EXPECT_EQ(empty, Piece());
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.count(), 0);
}

// The join at every split equals the summary of the whole.
TEST(Piece, JoinAtEverySplitIsTheWhole) {
  for (const Values& values : join_sequences()) {
    const Piece whole = summarize(values);
    // The longest case (10,000 values) at every 17th split, around the batch edges every one.
    const std::size_t step = values.size() > 2000 ? 17 : 1;
    for (std::size_t split = 0; split <= values.size(); ++split) {
      if (split % step != 0 && split % 256 > 2 && split % 256 < 254) continue;
      const Piece left = summarize(part(values, 0, split));
      const Piece right = summarize(part(values, split, values.size()));
      ASSERT_EQ(join(left, right), whole) << show(values) << " split before value " << split;
    }
  }
}

// A sketch from the model: the first `most` prefix minima; the lowest `most` staircase elements,
// then the highest where there are more.
std::pair<Values, Values> model_sketch(const ModelPiece& model, std::size_t most) {
  Values minima(model.minima.begin(), model.minima.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 most, model.minima.size())));
  Values stairs = model.staircase;
  if (stairs.size() > most) {
    const std::int64_t highest = stairs.back();
    stairs.resize(most);
    stairs.push_back(highest);
  }
  return {minima, stairs};
}

// A text of `values` as a block after the input's start: each number after a space.
std::string block_text(std::span<const std::int64_t> values) {
  std::string text;
  for (const std::int64_t v : values) text += " " + std::to_string(v);
  return text;
}

TEST(Piece, SketchIsTheFirstMinimaAndTheLowestStairsWithTheHighest) {
  for (const Values& values : join_sequences()) {
    if (values.size() > 2000) continue;  // the model is quadratic
    const ModelPiece model = model_piece(values);
    const Piece one = summarize(values);
    const std::size_t split = values.size() / 3;
    const Piece joined =
        join(summarize(part(values, 0, split)), summarize(part(values, split, values.size())));
    const TextPiece text = summarize_text(block_text(values), 7);
    for (const std::size_t most : std::initializer_list<std::size_t>{0, 1, 2, 5, 64, SIZE_MAX}) {
      const auto [minima, stairs] = model_sketch(model, most);
      for (const Piece* piece : {&one, &joined}) {
        ASSERT_EQ(piece->prefix_minima(most), minima) << show(values) << " most " << most;
        ASSERT_EQ(piece->staircase(most), stairs) << show(values) << " most " << most;
      }
      ASSERT_EQ(text.prefix_minima(7, most), minima) << show(values) << " most " << most;
      ASSERT_EQ(text.staircase(7, most), stairs) << show(values) << " most " << most;
    }
  }
  EXPECT_EQ(Piece().staircase(3), Values{});
  EXPECT_THROW((void)TextPiece().prefix_minima(0, 3), std::invalid_argument);
  const TextPiece text = summarize_text(" 1 2", 4);
  EXPECT_THROW((void)text.prefix_minima(3, 1), std::invalid_argument);
  EXPECT_THROW((void)text.staircase(5, 1), std::invalid_argument);
}

TEST(Piece, JoinIsAssociativeWithTheEmptyPieceItsIdentity) {
  std::mt19937_64 rng(31);
  for (int round = 0; round < 3000; ++round) {
    const Values& alphabet = alphabets()[static_cast<std::size_t>(round) % alphabets().size()];
    Values values(below(rng, 40));
    for (std::int64_t& v : values) v = alphabet[below(rng, alphabet.size())];
    std::size_t a = below(rng, values.size() + 1);
    std::size_t b = below(rng, values.size() + 1);
    if (a > b) std::swap(a, b);
    const Piece x = summarize(part(values, 0, a));
    const Piece y = summarize(part(values, a, b));
    const Piece z = summarize(part(values, b, values.size()));
    ASSERT_EQ(join(join(x, y), z), join(x, join(y, z))) << show(values) << " at " << a << ", " << b;
    ASSERT_EQ(join(x, Piece()), x) << show(values);
    ASSERT_EQ(join(Piece(), x), x) << show(values);
  }
}

// Many pieces appended in order, as a count over threads joins them.
TEST(Piece, AppendInOrderIsTheWhole) {
  std::mt19937_64 rng(37);
  for (int round = 0; round < 500; ++round) {
    const Values values = test::shaped_values(rng, below(rng, 2000));
    Piece joined;
    for (std::size_t from = 0; from < values.size();) {
      const std::size_t to = std::min(values.size(), from + below(rng, 300));
      joined.append(summarize(part(values, from, to)));
      from = to;
    }
    ASSERT_EQ(joined, summarize(values)) << "round " << round;
  }
}

TEST(Piece, JoinRefusesSizesBeyondTheRange) {
  Piece huge = summarize(Values{1});
  std::vector<std::byte> bytes = huge.to_bytes();
  bytes[8 + 7] = std::byte{0x7f};  // the size: 2^63 - 2^56 + 1
  huge = Piece::from_bytes(bytes);
  EXPECT_NO_THROW((void)join(huge, summarize(Values{2})));
  EXPECT_THROW((void)join(huge, huge), std::overflow_error);
}

// The byte form of {5, -1, 7}: size 3, no match, no 0, prefix minima 5 -1, staircase -1 7.
TEST(PieceBytes, LayoutIsTheDocumentedOne) {
  const auto le = [](std::uint64_t v) {
    std::vector<std::byte> out;
    out.reserve(8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xff));
    return out;
  };
  std::vector<std::byte> expected = {std::byte{'S'}, std::byte{'T'}, std::byte{'C'}, std::byte{'P'},
                                     std::byte{1},   std::byte{0},   std::byte{0},   std::byte{0}};
  for (const std::uint64_t v :
       {std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{2},
        std::uint64_t{5}, ~std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{7}}) {
    const std::vector<std::byte> word = le(v);
    expected.insert(expected.end(), word.begin(), word.end());
  }
  EXPECT_EQ(summarize(Values{5, -1, 7}).to_bytes(), expected);
}

TEST(PieceBytes, RoundTrip) {
  for (const Values& values : join_sequences()) {
    const Piece piece = summarize(values);
    ASSERT_EQ(Piece::from_bytes(piece.to_bytes()), piece) << show(values);
  }
  EXPECT_EQ(Piece::from_bytes(Piece().to_bytes()), Piece());
}

// {3, 1, 2, 2, 0, 5}: size 6, one inner match, a 0, prefix minima 3 1 0 (bytes 48 to 71),
// staircase 0 5 (bytes 72 to 87).
TEST(PieceBytes, BadBytesAreRefusedSayingWhy) {
  const std::vector<std::byte> good = summarize(Values{3, 1, 2, 2, 0, 5}).to_bytes();
  ASSERT_EQ(good.size(), 88u);
  const auto set_u64 = [](std::vector<std::byte>& bytes, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i)
      bytes[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xff);
  };
  struct Bad {
    std::string_view what;
    std::string_view says;
    std::function<void(std::vector<std::byte>&)> spoil;
  };
  const Bad bad[] = {
      {"no bytes", "truncated", [](auto& b) { b.clear(); }},
      {"a header short of a byte", "truncated", [](auto& b) { b.resize(47); }},
      {"the header alone", "truncated", [](auto& b) { b.resize(48); }},
      {"the last byte missing", "truncated", [](auto& b) { b.pop_back(); }},
      {"a staircase element missing", "truncated", [](auto& b) { b.resize(80); }},
      {"a byte after the end", "too long", [](auto& b) { b.push_back(std::byte{0}); }},
      {"a number after the end", "too long", [](auto& b) { b.resize(96); }},
      {"another magic", "magic", [](auto& b) { b[0] = std::byte{'s'}; }},
      {"version 2", "version 2", [](auto& b) { b[4] = std::byte{2}; }},
      {"version 0", "version 0", [](auto& b) { b[4] = std::byte{0}; }},
      {"version 2^24 + 1, big-endian 1", "version 16777217", [](auto& b) { b[7] = std::byte{1}; }},
      {"prefix minima beyond any length", "truncated",
       [&](auto& b) { set_u64(b, 32, std::uint64_t{1} << 63); }},
      {"staircase elements beyond any length", "truncated",
       [&](auto& b) { set_u64(b, 40, ~std::uint64_t{0}); }},
      {"both counts so large their sum wraps", "truncated",
       [&](auto& b) {
         set_u64(b, 32, std::uint64_t{1} << 63);
         set_u64(b, 40, std::uint64_t{1} << 63);
       }},
      {"a size beyond INT64_MAX", "beyond INT64_MAX",
       [&](auto& b) { set_u64(b, 8, std::uint64_t{1} << 63); }},
      {"a size below its prefix minima", "sizes disagree", [&](auto& b) { set_u64(b, 8, 2); }},
      {"an empty piece with elements", "sizes disagree", [&](auto& b) { set_u64(b, 8, 0); }},
      {"an empty piece with a 0", "sizes disagree",
       [&](auto& b) {
         b.resize(48);
         set_u64(b, 8, 0);
         set_u64(b, 16, 0);
         set_u64(b, 32, 0);
         set_u64(b, 40, 0);
       }},
      {"values but no elements", "sizes disagree",
       [&](auto& b) {
         b.resize(48);
         set_u64(b, 32, 0);
         set_u64(b, 40, 0);
       }},
      {"more inner matches than values that are no prefix minimum", "sizes disagree",
       [&](auto& b) { set_u64(b, 16, 4); }},
      {"unknown flags", "unknown flags", [&](auto& b) { set_u64(b, 24, 3); }},
      {"a 0 without its flag", "flag", [&](auto& b) { set_u64(b, 24, 0); }},
      {"prefix minima rising", "prefix minima out of order", [&](auto& b) { set_u64(b, 48, 0); }},
      {"prefix minima equal", "prefix minima out of order", [&](auto& b) { set_u64(b, 48, 1); }},
      {"a staircase falling", "staircase out of order",
       [&](auto& b) { set_u64(b, 80, ~std::uint64_t{0}); }},
      {"a staircase of equal elements", "staircase out of order",
       [&](auto& b) { set_u64(b, 80, 0); }},
      {"a staircase that starts above the minimum", "lowest", [&](auto& b) { set_u64(b, 72, 1); }},
  };
  for (const Bad& b : bad) {
    std::vector<std::byte> bytes = good;
    b.spoil(bytes);
    try {
      (void)Piece::from_bytes(bytes);
      ADD_FAILURE() << b.what << ": accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string_view(error.what()).find(b.says), std::string_view::npos)
          << b.what << ": " << error.what();
    }
  }
}

// count_input over the text with `kernel`: what count_text must give.
std::int64_t expected_count(std::string_view text, Kernel kernel) {
  Reader reader(text);
  reader.use_kernel(kernel);
  return count_input(reader);
}

// Random cuts into a text, ascending, anywhere (a cut in a number moves to the white space
// after it).
std::vector<std::size_t> random_cuts(std::mt19937_64& rng, std::size_t size) {
  std::vector<std::size_t> cuts(below(rng, 10));
  for (std::size_t& cut : cuts) cut = size == 0 ? 0 : below(rng, size);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// The case table: each text at every single cut (long texts at random cuts), at 1 to 8
// threads, and as count_text itself cuts it.
TEST(CountText, CaseTableAtEveryCut) {
  std::mt19937_64 rng(41);
  const std::span<const Kernel> kernels = supported_kernels();
  for (const test::CountCase& c : test::all_count_cases()) {
    std::vector<std::string> texts = test::case_texts(c);
    texts.push_back(std::string(c.input) + std::string(200, ' '));
    for (const std::string& text : texts) {
      const Kernel kernel = kernels[below(rng, kernels.size())];
      ASSERT_EQ(expected_count(text, kernel), c.count) << test::describe(text);
      for (unsigned threads = 0; threads <= 8; ++threads) {
        ASSERT_EQ(count_text(text, threads), c.count) << test::describe(text) << ", " << threads;
      }
      // One thread reads the pieces in turn: the cuts are what is tested here.
      if (text.size() <= 400) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
          const std::size_t cuts[] = {cut};
          ASSERT_EQ(detail::count_text_cut(text, cuts, 1, kernel), c.count)
              << test::describe(text) << ": " << c.why << ", cut at " << cut;
        }
      }
      for (int round = 0; round < 8; ++round) {
        const std::vector<std::size_t> cuts = random_cuts(rng, text.size());
        const auto threads = static_cast<unsigned>(1 + rng() % 8);
        ASSERT_EQ(detail::count_text_cut(text, cuts, threads, kernel), c.count)
            << test::describe(text.substr(0, 400)) << ": " << c.why << ", " << cuts.size()
            << " cuts, " << threads << " threads";
      }
    }
  }
}

// Texts made to trip a split: long white space and long numbers where cuts land, failures in
// later pieces and just after the n-th value, values that start with no white space before
// them, bytes no number holds.
std::vector<std::string> hostile_texts() {
  std::vector<std::string> texts = {
      "3" + std::string(1000, ' ') + "1 2 3",
      "3 1" + std::string(1000, '\n') + "2" + std::string(1000, '\t') + "1",
      "3 " + std::string(5000, '7') + " 2 3",
      "3 1 " + std::string(3000, '0') + "5 5",
      "5 1 2 x 3 4",
      "5 1 2 99999999999999999999 3 4",
      "5 1 2 -99999999999999999999 3 4",
      "3 1 2 3 x",
      "3 1 2 3 99999999999999999999",
      "3 1 2 9223372036854775807 99999999999999999999",
      "4 1 - 2 3",
      "4 1 + 2 3",
      "3 5-3 2",
      "3-1 -1 -1",
      "3x 1 2 3",
      "3 1 2",
      "3 1 2 ",
      "1000000000000000000 1 2 3",
      "9223372036854775807 -1 -1 3",
      "99999999999999999999 1 2 3",
      std::string("4 1 \0 2 3", 9),
      "4 1 \xa0 2 3",
      "  \n3\n1\n2\n3\n",
      "6 1 2 3\v\f\r4 5 6",
  };
  // Many pieces' worth: long runs, with garbage or a bound just before the n-th value, or far
  // before it.
  std::string values;
  for (int i = 0; i < 3000; ++i) values += ' ' + std::to_string((i * 7919) % 1000 - 500);
  for (const std::string_view stop : {"", " x", " 99999999999999999999", " -", " 5x"}) {
    texts.push_back("3000" + values + std::string(stop) + " 1 2 3");
    texts.push_back("3001" + values + std::string(stop) + " 1 2 3");
    texts.push_back("3000 4" + std::string(stop) + values);
  }
  return texts;
}

TEST(CountText, HostileTextsAtRandomCuts) {
  std::mt19937_64 rng(43);
  const std::span<const Kernel> kernels = supported_kernels();
  for (const std::string& text : hostile_texts()) {
    for (const Kernel kernel : kernels) {
      const std::int64_t expected = expected_count(text, kernel);
      for (unsigned threads = 1; threads <= 8; ++threads) {
        ASSERT_EQ(count_text(text, threads), expected) << test::describe(text.substr(0, 200));
      }
      for (int round = 0; round < 25; ++round) {
        const std::vector<std::size_t> cuts = random_cuts(rng, text.size());
        const auto threads = static_cast<unsigned>(1 + rng() % 8);
        ASSERT_EQ(detail::count_text_cut(text, cuts, threads, kernel), expected)
            << test::describe(text.substr(0, 200)) << ", " << kernel_name(kernel) << ", "
            << cuts.size() << " cuts, " << threads << " threads";
      }
    }
  }
}

// Random texts: runs of every batch shape, white space of every kind, now and then garbage or a
// number out of range, and a count below, at or above the values there are.
std::string random_text(std::mt19937_64& rng) {
  const Values values = test::shaped_values(rng, below(rng, 1500));
  const auto present = static_cast<std::int64_t>(values.size());
  const std::int64_t n = rng() % 2 == 0 ? present + static_cast<std::int64_t>(rng() % 5) - 2
                                        : static_cast<std::int64_t>(below(rng, values.size() + 1));
  std::string text = std::to_string(n);
  for (const std::int64_t v : values) {
    text += test::kSpaceRuns[below(rng, std::size(test::kSpaceRuns))];
    text += std::to_string(v);
    if (rng() % 2000 == 0) text += "x";
    if (rng() % 2000 == 0) text += "0000000000000000000000";
  }
  return text;
}

TEST(CountText, RandomTextsAtRandomCuts) {
  std::mt19937_64 rng(47);
  const std::span<const Kernel> kernels = supported_kernels();
  for (int round = 0; round < 800; ++round) {
    const std::string text = random_text(rng);
    const Kernel kernel = kernels[static_cast<std::size_t>(round) % kernels.size()];
    const std::int64_t expected = expected_count(text, kernel);
    const std::vector<std::size_t> cuts = random_cuts(rng, text.size());
    const auto threads = static_cast<unsigned>(1 + round % 8);
    ASSERT_EQ(detail::count_text_cut(text, cuts, threads, kernel), expected)
        << text << "\n"
        << kernel_name(kernel) << ", " << cuts.size() << " cuts, " << threads << " threads";
  }
}

// Texts large enough that count_text cuts them itself, at every thread count.
TEST(CountText, LargeTextsOnEveryThreadCount) {
  std::mt19937_64 rng(53);
  std::string values;
  for (int i = 0; i < 200'000; ++i)
    values += '\n' + std::to_string(static_cast<std::int64_t>(rng()));
  const std::string texts[] = {
      "200000" + values,
      "199999" + values,
      "200001" + values,
      "150000" + values.substr(0, values.size() / 3) + " x" + values.substr(values.size() / 3),
      "200000" + values.substr(0, values.size() * 2 / 3) + " 99999999999999999999" +
          values.substr(values.size() * 2 / 3),
  };
  for (const std::string& text : texts) {
    const std::int64_t expected = expected_count(text, best_kernel());
    for (unsigned threads = 0; threads <= 8; ++threads) {
      ASSERT_EQ(count_text(text, threads), expected) << text.substr(0, 20) << ", " << threads;
    }
  }
}

// Stretches with more prefix minima than the counts keep (falling values), after values that
// the staircase keeps (rising evens, a low first value), so that the fold must read on past the
// kept minima and find matches and removals there; in memory and as text, cut at random.
std::vector<Values> long_falling_inputs() {
  std::vector<Values> inputs;
  Values evens_then_falling;
  for (std::int64_t v = 0; v < 300'000; v += 2) evens_then_falling.push_back(v);
  for (std::int64_t v = 400'000; v >= -10; --v) evens_then_falling.push_back(v);
  inputs.push_back(evens_then_falling);
  Values low_then_falling = {-1'000'000'000};
  for (std::int64_t v = 300'000; v > 0; --v) low_then_falling.push_back(v * 3);
  low_then_falling.push_back(-1'000'000'000);
  inputs.push_back(low_then_falling);
  Values teeth;  // falling runs that each start again above the last
  for (std::int64_t run = 0; run < 6; ++run) {
    for (std::int64_t v = 100'000; v > 0; --v) teeth.push_back(v * 7 % 200'000 + run);
  }
  inputs.push_back(teeth);
  return inputs;
}

// The count of `text` cut at `cuts` through the public summaries: joined and counted through
// the blocks, and by the plan's steps with each block's text at hand, which must agree.
std::int64_t public_count(std::string_view text, std::span<const std::size_t> cuts) {
  const TextBlocks cut(text, cuts);
  std::vector<std::string_view> blocks;
  TextPiece whole;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    blocks.push_back(cut[i]);
    whole.append(summarize_text(cut[i], i));
  }
  const std::int64_t joined = test::count_reading(TextPiece::from_bytes(whole.to_bytes()), blocks);
  EXPECT_EQ(test::count_by_text_steps(blocks), joined);
  return joined;
}

TEST(CountInPieces, LongFallingStretchesAfterKeptValues) {
  std::mt19937_64 rng(61);
  for (const Values& values : long_falling_inputs()) {
    const std::int64_t expected = count(values);
    for (unsigned threads = 0; threads <= 8; ++threads) {
      ASSERT_EQ(count(values, threads), expected) << values.size() << " values, " << threads;
    }
    std::string text = std::to_string(values.size());
    for (const std::int64_t v : values) text += ' ' + std::to_string(v);
    for (unsigned threads = 1; threads <= 8; threads *= 2) {
      ASSERT_EQ(count_text(text, threads), expected) << threads << " threads";
    }
    for (int round = 0; round < 6; ++round) {
      std::vector<std::size_t> cuts(1 + below(rng, 6));
      for (std::size_t& cut : cuts) cut = below(rng, text.size());
      std::sort(cuts.begin(), cuts.end());
      ASSERT_EQ(
          detail::count_text_cut(text, cuts, 1U + static_cast<unsigned>(round % 4), best_kernel()),
          expected)
          << cuts.size() << " cuts";
      ASSERT_EQ(public_count(text, cuts), expected) << cuts.size() << " cuts, in public";
    }
  }
}

// The text of a whole input holding `values`: their count, then each after a space.
std::string text_of(std::span<const std::int64_t> values) {
  std::string text = std::to_string(values.size());
  for (const std::int64_t v : values) text += ' ' + std::to_string(v);
  return text;
}

// Where value `index` begins, less its space, in a text of `values` after a count of `head`
// bytes (each value after a space): where a cut puts it first in its block.
std::size_t offset_of_value(std::size_t head, std::span<const std::int64_t> values,
                            std::size_t index) {
  std::size_t at = head;
  for (std::size_t i = 0; i < index; ++i) at += 1 + std::to_string(values[i]).size();
  return at;
}

// `text` with spaces put in at `at`, so many that count_text, which cuts a text into pieces of
// equal bytes, cuts it in two among them: there, and nowhere else. Nothing where the bytes on
// either side of `at` are too many for that.
std::optional<std::string> cut_in_two_at(const std::string& text, std::size_t at) {
  // Two pieces of at least 2^18 bytes, and not three.
  constexpr std::size_t kSize = std::size_t{5} << 17;
  constexpr std::size_t kMiddle = kSize / 2;
  if (at >= kMiddle || text.size() - at >= kMiddle) return std::nullopt;
  return text.substr(0, at) + std::string(kSize - text.size(), ' ') + text.substr(at);
}

// Whether count(values, 2) and count_text(text, 2) cut their input in two here.
bool two_threads_here() { return detail::cpus_allowed() >= 2; }

// The count of `values` on the model's ordered set: for inputs too long for the quadratic one.
std::int64_t set_scan_count(std::span<const std::int64_t> values) {
  test::SetScan scan;
  const std::int64_t matches = scan.feed(values);
  const bool zero = std::find(values.begin(), values.end(), 0) != values.end();
  return static_cast<std::int64_t>(values.size()) - static_cast<std::int64_t>(zero) - matches;
}

// After the kept prefix minima of a stretch, the fold reads its values on from where they were
// cut; among them, a repeat of a minimum read just before (equal to an element of the stretch
// before, on the fold's stack) matches inside the stretch alone, not across it as well. Each
// input is two halves of 65,536 values, the second one falling past the kept minima, then its
// minimum again: as count(values, 2) cuts it, and as text cut there or inside the fall. A block
// of text is read in stretches of 16,384 values and stops keeping minima between two, so the
// repeat must come after the first such stretch of its block to be read again there.
struct FallAfterKept {
  std::string what;
  Values values;
  std::size_t fall;                   // where the falling values begin: the second half's first
  std::optional<std::int64_t> count;  // where worked out by hand
};

std::vector<FallAfterKept> falls_after_kept() {
  constexpr std::size_t kHalf = std::size_t{1} << 16;
  std::vector<FallAfterKept> inputs;
  for (const std::int64_t top : {10'000, 30'000}) {
    // 65,536 fives, values falling from `top` to 6, 5 twice, then sevens: the fives and the
    // sevens count once each, the falling values each.
    Values v(kHalf, 5);
    for (std::int64_t x = top; x >= 6; --x) v.push_back(x);
    v.insert(v.end(), {5, 5});
    v.resize(2 * kHalf, 7);
    inputs.push_back({"fives, a fall from " + std::to_string(top) + " to 6, 5 twice, sevens",
                      std::move(v), kHalf, top - 3});
  }
  {
    // Rising evens, then 20,000 values falling from 150,000 to 130,001 (taking evens off and
    // matching them), 130,000 (an even) twice, then rising again.
    Values v;
    for (std::int64_t x = 0; v.size() < kHalf; x += 2) v.push_back(x);
    for (std::int64_t x = 150'000; x > 130'000; --x) v.push_back(x);
    v.insert(v.end(), {130'000, 130'000});
    for (std::int64_t x = 130'001; v.size() < 2 * kHalf; ++x) v.push_back(x);
    inputs.push_back({"rising evens, a fall matching them, an even twice, rising", std::move(v),
                      kHalf, std::nullopt});
  }
  {
    // The same minimum three times, then once more after a value above it.
    Values v(kHalf, -3);
    for (std::int64_t x = 30'000; x >= -2; --x) v.push_back(x);
    v.insert(v.end(), {-3, -3, -3, 4, -3});
    v.resize(2 * kHalf, 9);
    inputs.push_back({"minus threes, a fall to -2, -3 three times and once more", std::move(v),
                      kHalf, std::nullopt});
  }
  return inputs;
}

TEST(CountInPieces, RepeatedMinimumPastTheKeptMinima) {
  for (const FallAfterKept& input : falls_after_kept()) {
    const Values& values = input.values;
    const std::int64_t expected = set_scan_count(values);
    if (input.count) {
      ASSERT_EQ(expected, *input.count) << input.what;
    }
    ASSERT_EQ(count(values), expected) << input.what;
    if (two_threads_here()) {
      for (const unsigned threads : {0U, 2U, 3U, 8U}) {
        EXPECT_EQ(count(values, threads), expected) << input.what << ", " << threads << " threads";
      }
    }
    // As text: cut where the fall begins, and 1,000 values into it (still past the kept minima).
    const std::string text = text_of(values);
    for (const std::size_t first : {input.fall, input.fall + 1000}) {
      const std::size_t cuts[] = {offset_of_value(text.find(' '), values, first)};
      for (const Kernel kernel : supported_kernels()) {
        EXPECT_EQ(detail::count_text_cut(text, cuts, 1, kernel), expected)
            << input.what << ", cut before value " << first << ", " << kernel_name(kernel);
      }
      EXPECT_EQ(public_count(text, cuts), expected)
          << input.what << ", cut before value " << first << ", in public";
      const std::optional<std::string> spaced = cut_in_two_at(text, cuts[0]);
      if (spaced && two_threads_here()) {
        EXPECT_EQ(count_text(*spaced, 2), expected)
            << input.what << ", count_text cut before value " << first;
      }
    }
  }
}

// A block made for the counts over threads keeps the top of its staircase alone; a question
// below it is answered by the block scanned again. Rising values keep a staircase of every one
// of them; the values after them fall back through them all, or through the lower part alone,
// asking of each rising block values deep in its staircase, and each even one matches (then the
// last value again, for two blocks of values at least). The
// blocks are those of 2 to 8 threads, and of text cut where the fall begins and inside it.
TEST(CountInPieces, QuestionsBelowTheKeptStaircase) {
  constexpr std::int64_t kRise = std::int64_t{1} << 16;
  struct Case {
    const char* what;
    std::int64_t from;  // where the fall starts
    std::int64_t to;    // and ends, both included
  };
  const Case cases[] = {
      {"a fall through every rising value", 2 * kRise, -1},
      {"a fall through the lower half", kRise, -1},
      {"a fall through a middle stretch", kRise, kRise / 2},
  };
  for (const Case& c : cases) {
    Values values;
    for (std::int64_t x = 0; x < kRise; ++x) values.push_back(2 * x);
    const auto fall = static_cast<std::size_t>(kRise);
    for (std::int64_t x = c.from; x >= c.to; --x) values.push_back(x);
    values.resize(std::max<std::size_t>(values.size(), 2 * fall + 2), c.to);  // 2 pieces at least
    const std::int64_t expected = set_scan_count(values);
    ASSERT_EQ(count(values), expected) << c.what;
    if (two_threads_here()) {
      for (const unsigned threads : {0U, 2U, 3U, 8U}) {
        EXPECT_EQ(count(values, threads), expected) << c.what << ", " << threads << " threads";
      }
    }
    const std::string text = text_of(values);
    for (const std::size_t first : {fall, fall + 1000}) {
      const std::size_t cuts[] = {offset_of_value(text.find(' '), values, first)};
      EXPECT_EQ(detail::count_text_cut(text, cuts, 2, best_kernel()), expected)
          << c.what << ", cut before value " << first;
    }
    if (two_threads_here()) {
      for (const unsigned threads : {2U, 8U}) {
        EXPECT_EQ(count_text(text, threads), expected) << c.what << ", " << threads << " threads";
      }
    }
  }
}

// The text fold reads a stretch's values on past its kept minima only as far as the block's
// values go: where the n-th value lies deep in a block (past the first stretch a block is read
// in, 16,384 values), the values after it count for nothing, even one equal to an element of
// the block before that would match and take elements off the fold's stack.
TEST(CountText, ValuesAfterTheNthPastTheKeptMinima) {
  struct Case {
    const char* what;
    Values before;          // the first block's values
    std::int64_t from, to;  // then values falling from `from` to `to`
    Values last;            // then these: the n-th value is the first of them
    Values after;           // and these after the n-th
  };
  const Case cases[] = {
      {"3 5, a fall to 6, 5 as the n-th, then 3", {3, 5}, 40'002, 6, {5}, {3, 7, 8}},
      {"3 5, a fall to 6 as the n-th, then 5 and 3", {3, 5}, 40'002, 6, {}, {5, 3}},
      {"1 2 2, a fall to 3, 2 as the n-th, then 2, 1, 2", {1, 2, 2}, 30'000, 3, {2}, {2, 1, 2}},
  };
  for (const Case& c : cases) {
    Values values = c.before;
    for (std::int64_t x = c.from; x >= c.to; --x) values.push_back(x);
    values.insert(values.end(), c.last.begin(), c.last.end());
    const Values counted = values;
    values.insert(values.end(), c.after.begin(), c.after.end());
    const std::int64_t expected = set_scan_count(counted);
    // n is the values up to the n-th; those after it are in the text only.
    std::string text = std::to_string(counted.size());
    for (const std::int64_t v : values) text += ' ' + std::to_string(v);
    ASSERT_EQ(expected_count(text, best_kernel()), expected) << c.what;
    const std::size_t cut = offset_of_value(text.find(' '), values, c.before.size());
    for (const Kernel kernel : supported_kernels()) {
      const std::size_t cuts[] = {cut};
      EXPECT_EQ(detail::count_text_cut(text, cuts, 1, kernel), expected)
          << c.what << ", " << kernel_name(kernel);
    }
    const std::size_t cuts[] = {cut};
    EXPECT_EQ(public_count(text, cuts), expected) << c.what << ", in public";
    const std::optional<std::string> spaced = cut_in_two_at(text, cut);
    ASSERT_TRUE(spaced) << c.what;
    if (two_threads_here()) {
      EXPECT_EQ(count_text(*spaced, 2), expected) << c.what << ", count_text";
    }
  }
}

// After a failed read every value is 0, up to n: the pieces after the one that failed count for
// nothing, even those whose first number is out of range (a value of its own after a failure
// in the same piece) or that hold more values than n leaves room for. At every pair of cuts,
// and a large text as count_text cuts it, with the bound first in the second piece.
TEST(CountText, PiecesAfterAFailedReadCountNothing) {
  const std::string texts[] = {
      "6 1 2 x 99999999999999999999 7 2 2 2",
      "6 1 2 99999999999999999999 -99999999999999999999 7 7",
      "4 1 - 99999999999999999999 5",
      "3 x 99999999999999999999 1",
      "5 1 5x -99999999999999999999 0 0 0 0 0 0",
  };
  for (const std::string& text : texts) {
    const std::int64_t expected = test::model_count(text);
    for (const Kernel kernel : supported_kernels()) {
      ASSERT_EQ(expected_count(text, kernel), expected) << text;
      for (std::size_t first = 0; first <= text.size(); ++first) {
        for (std::size_t second = first; second <= text.size(); ++second) {
          const std::size_t cuts[] = {first, second};
          ASSERT_EQ(detail::count_text_cut(text, cuts, 1, kernel), expected)
              << text << ", cut at " << first << " and " << second << ", " << kernel_name(kernel);
        }
      }
    }
  }
  std::string failed = "200000";
  for (int i = 0; i < 150'000; ++i) failed += " 7";
  failed += " x";
  std::string after = " 99999999999999999999";
  for (int i = 0; i < 140'000; ++i) after += " 7";
  const std::string text = failed + after;
  const std::int64_t expected = test::model_count(text);
  ASSERT_EQ(expected, 1);  // 150,000 sevens, then zeros
  const std::size_t cuts[] = {failed.size()};
  EXPECT_EQ(detail::count_text_cut(text, cuts, 2, best_kernel()), expected);
  const std::optional<std::string> spaced = cut_in_two_at(text, failed.size());
  ASSERT_TRUE(spaced);
  if (two_threads_here()) {
    EXPECT_EQ(count_text(*spaced, 2), expected);
  }
}

// Values in memory, in pieces of the sizes the count cuts them into, at every thread count.
TEST(CountInPieces, MatchesTheCountOnOneThread) {
  std::mt19937_64 rng(59);
  const std::size_t sizes[] = {0, 1, 1000, (std::size_t{1} << 17) + 7, (std::size_t{1} << 19) + 13};
  for (const std::size_t size : sizes) {
    std::vector<Values> shapes(5, Values(size));
    for (std::size_t i = 0; i < size; ++i) {
      const auto v = static_cast<std::int64_t>(i);
      shapes[0][i] = static_cast<std::int64_t>(rng());
      shapes[1][i] = v;
      shapes[2][i] = -v;
      shapes[3][i] = test::kEdgeValues[below(rng, std::size(test::kEdgeValues))];
      shapes[4][i] = (v * 7919) % 1000;
    }
    for (const Values& values : shapes) {
      const std::int64_t expected = count(values);
      for (unsigned threads = 0; threads <= 8; ++threads) {
        ASSERT_EQ(count(values, threads), expected) << size << " values, " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
