// The byte form of a piece, written here from its documented layout (pieces.hpp) and read back:
// each check from_bytes documents is tripped on its own, in a form that every other check passes,
// and the forms at the bounds of those checks are accepted. The joins at the largest size are
// here too, since only the byte form makes pieces that large.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "staircase/pieces.hpp"

namespace staircase {
inline namespace v3 {
namespace {

using Values = std::vector<std::int64_t>;
using Bytes = std::vector<std::byte>;

// The fields of the layout, as numbers: a form is made from them with no help from the library.
struct Form {
  std::uint64_t size = 0;
  std::uint64_t matches = 0;
  std::uint64_t flags = 0;
  Values minima;
  Values staircase;
  std::uint32_t version = 1;
};

void put(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xff));
}

Bytes bytes_of(const Form& form) {
  Bytes out = {std::byte{'S'}, std::byte{'T'}, std::byte{'C'}, std::byte{'P'}};
  put(out, form.version, 4);
  put(out, form.size, 8);
  put(out, form.matches, 8);
  put(out, form.flags, 8);
  put(out, form.minima.size(), 8);
  put(out, form.staircase.size(), 8);
  for (const std::int64_t v : form.minima) put(out, static_cast<std::uint64_t>(v), 8);
  for (const std::int64_t v : form.staircase) put(out, static_cast<std::uint64_t>(v), 8);
  return out;
}

std::string describe(const Form& form) {
  std::string out = "size " + std::to_string(form.size) + ", matches " +
                    std::to_string(form.matches) + ", flags " + std::to_string(form.flags) +
                    ", version " + std::to_string(form.version) + ", minima {";
  for (const std::int64_t v : form.minima) out += " " + std::to_string(v);
  out += " }, staircase {";
  for (const std::int64_t v : form.staircase) out += " " + std::to_string(v);
  return out + " }";
}

// Whether from_bytes refuses the bytes the way it documents: with std::invalid_argument.
::testing::AssertionResult refused(const Bytes& bytes) {
  try {
    (void)Piece::from_bytes(bytes);
  } catch (const std::invalid_argument&) {
    return ::testing::AssertionSuccess();
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << "refused with another exception: " << error.what();
  }
  return ::testing::AssertionFailure() << "accepted";
}

// Whether the bytes are read back into a piece that holds the form's fields, and that writes the
// same bytes again.
::testing::AssertionResult accepted(const Form& form) {
  const Bytes bytes = bytes_of(form);
  Piece piece;
  try {
    piece = Piece::from_bytes(bytes);
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << "refused: " << error.what();
  }
  const bool holds = static_cast<std::uint64_t>(piece.size()) == form.size &&
                     static_cast<std::uint64_t>(piece.inner_matches()) == form.matches &&
                     piece.holds_zero() == ((form.flags & 1) != 0) &&
                     piece.prefix_minima() == form.minima && piece.staircase() == form.staircase;
  if (!holds) return ::testing::AssertionFailure() << "read back into other fields";
  if (piece.to_bytes() != bytes) return ::testing::AssertionFailure() << "written back otherwise";
  return ::testing::AssertionSuccess();
}

// {3, 1, 2, 2, 0, 5}: one inner match, a 0, prefix minima 3 1 0, staircase 0 5.
Form good_form() { return {6, 1, 1, {3, 1, 0}, {0, 5}}; }

TEST(PieceBytesChecks, TheFormsTheyStartFromAreAccepted) {
  EXPECT_TRUE(accepted(good_form()));
  EXPECT_EQ(Piece::from_bytes(bytes_of(good_form())), summarize(Values{3, 1, 2, 2, 0, 5}));
  EXPECT_TRUE(accepted(Form{}));
  EXPECT_EQ(Piece::from_bytes(bytes_of(Form{})), Piece());
}

TEST(PieceBytesChecks, EveryLengthButTheRightOneIsRefused) {
  const Bytes good = bytes_of(good_form());
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))))
        << length << " of " << good.size() << " bytes";
  }
  for (std::size_t extra = 1; extra <= 16; ++extra) {
    Bytes longer = good;
    longer.resize(good.size() + extra, std::byte{0});
    EXPECT_TRUE(refused(longer)) << extra << " bytes after the end";
  }
  // The counts of elements announced beyond the bytes, or so large that their sum wraps.
  const std::pair<std::uint64_t, std::uint64_t> announced[] = {
      {4, 2},
      {3, 3},
      {std::uint64_t{1} << 61, 2},
      {3, ~std::uint64_t{0}},
      {std::uint64_t{1} << 63, std::uint64_t{1} << 63},
      {~std::uint64_t{0}, 6}};
  for (const auto& [minima, steps] : announced) {
    Bytes bytes = good;
    for (int i = 0; i < 8; ++i) {
      bytes[32 + static_cast<std::size_t>(i)] = static_cast<std::byte>((minima >> (8 * i)) & 0xff);
      bytes[40 + static_cast<std::size_t>(i)] = static_cast<std::byte>((steps >> (8 * i)) & 0xff);
    }
    EXPECT_TRUE(refused(bytes)) << minima << " prefix minima and " << steps
                                << " staircase elements";
  }
}

TEST(PieceBytesChecks, EveryByteOfTheMagicIsChecked) {
  const Bytes good = bytes_of(good_form());
  for (std::size_t at = 0; at < 4; ++at) {
    for (const unsigned other : {0x00U, 0xffU, static_cast<unsigned>(good[at]) ^ 0x20U,
                                 static_cast<unsigned>(good[at]) + 1U, 0x80U | 'S'}) {
      Bytes bytes = good;
      bytes[at] = static_cast<std::byte>(other);
      if (bytes[at] == good[at]) continue;
      EXPECT_TRUE(refused(bytes)) << "byte " << at << " of the magic made " << other;
    }
  }
}

TEST(PieceBytesChecks, EveryVersionButOneIsRefused) {
  for (const std::uint32_t version :
       {0U, 2U, 0x101U, 0x10001U, 0x1000001U, 0x01000000U, 0x80000001U, 0xffffffffU}) {
    Form form = good_form();
    form.version = version;
    EXPECT_TRUE(refused(bytes_of(form))) << "version " << version;
  }
}

// Each flag but bit 0 is unknown: alone, beside bit 0 on a piece that holds a 0, and on one that
// holds none.
TEST(PieceBytesChecks, EveryUnknownFlagIsRefused) {
  const Form without_zero = {3, 0, 0, {5, -1}, {-1, 7}};  // {5, -1, 7}
  ASSERT_TRUE(accepted(without_zero));
  for (int bit = 1; bit < 64; ++bit) {
    const std::uint64_t flag = std::uint64_t{1} << bit;
    Form form = good_form();
    form.flags = 1 | flag;
    EXPECT_TRUE(refused(bytes_of(form))) << "bit " << bit << " beside bit 0";
    form = without_zero;
    form.flags = flag;
    EXPECT_TRUE(refused(bytes_of(form))) << "bit " << bit << " alone";
  }
  Form all = good_form();
  all.flags = ~std::uint64_t{0};
  EXPECT_TRUE(refused(bytes_of(all))) << "every bit";
}

// The sizes that must agree, each made to disagree in a form where all else holds.
TEST(PieceBytesChecks, SizesThatDisagreeAreRefused) {
  const struct {
    const char* what;
    Form form;
  } cases[] = {
      {"an empty piece with a prefix minimum", {0, 0, 0, {5}, {}}},
      {"an empty piece with a staircase element", {0, 0, 0, {}, {5}}},
      {"an empty piece with both", {0, 0, 0, {5}, {5}}},
      {"an empty piece with a match", {0, 1, 0, {}, {}}},
      {"an empty piece with a 0", {0, 0, 1, {}, {}}},
      {"values but no elements", {1, 0, 0, {}, {}}},
      {"values but no prefix minimum", {1, 0, 0, {}, {5}}},
      {"values but no staircase element", {1, 0, 0, {5}, {}}},
      {"more prefix minima than values", {1, 0, 0, {5, 3}, {3}}},
      {"more staircase elements than values", {1, 0, 0, {5}, {5, 6}}},
      {"more staircase elements than values, by far", {2, 0, 0, {5}, {5, 6, 7, 8}}},
      {"more inner matches than values that are no prefix minimum", {6, 4, 1, {3, 1, 0}, {0, 5}}},
      {"as many inner matches as values", {3, 3, 0, {1}, {1, 2}}},
      {"a size beyond INT64_MAX", {std::uint64_t{1} << 63, 0, 0, {5}, {5}}},
      {"the largest size there is", {~std::uint64_t{0}, 0, 0, {5}, {5}}},
  };
  for (const auto& c : cases) EXPECT_TRUE(refused(bytes_of(c.form))) << c.what;
  // The bounds of those checks, accepted.
  EXPECT_TRUE(accepted({1, 0, 0, {5}, {5}}));
  EXPECT_TRUE(accepted({2, 0, 0, {5, 3}, {3}}));        // as many prefix minima as values
  EXPECT_TRUE(accepted({2, 0, 0, {5}, {5, 6}}));        // as many staircase elements as values
  EXPECT_TRUE(accepted({6, 3, 1, {3, 1, 0}, {0, 5}}));  // every other value a match
  EXPECT_TRUE(accepted({3, 2, 0, {1}, {1, 2}}));
}

// A 0 among the elements is refused without the flag wherever it stands: the first, a middle or
// the last prefix minimum, or a staircase element alone.
TEST(PieceBytesChecks, AZeroWithoutItsFlagIsRefused) {
  const struct {
    const char* what;
    Values values;
    Form form;
  } cases[] = {
      {"the first prefix minimum", {0, -1, 5}, {3, 0, 0, {0, -1}, {-1, 5}}},
      {"a middle prefix minimum", {3, 0, -1, 5}, {4, 0, 0, {3, 0, -1}, {-1, 5}}},
      {"the last prefix minimum", {3, 0, 5}, {3, 0, 0, {3, 0}, {0, 5}}},
      {"a staircase element", {-1, 3, 0, 5}, {4, 0, 0, {-1}, {-1, 0, 5}}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(refused(bytes_of(c.form))) << c.what;
    Form flagged = c.form;
    flagged.flags = 1;
    ASSERT_TRUE(accepted(flagged)) << c.what << " with the flag";
    EXPECT_EQ(Piece::from_bytes(bytes_of(flagged)), summarize(c.values)) << c.what;
  }
}

TEST(PieceBytesChecks, ElementsOutOfOrderAreRefused) {
  const struct {
    const char* what;
    Form form;
  } cases[] = {
      {"prefix minima rising", {6, 1, 1, {3, 4, 0}, {0, 5}}},
      {"prefix minima equal", {6, 1, 1, {3, 3, 0}, {0, 5}}},
      {"the last prefix minima rising", {6, 1, 1, {3, -1, 0}, {0, 5}}},
      {"prefix minima equal at the bottom of the range",
       {3, 0, 0, {INT64_MIN, INT64_MIN}, {INT64_MIN}}},
      {"a staircase falling", {6, 1, 1, {3, 1, 0}, {0, -1}}},
      {"a staircase of equal elements", {6, 1, 1, {3, 1, 0}, {0, 0}}},
      {"a staircase falling at its top", {6, 0, 1, {3, 1, 0}, {0, 5, 4}}},
      {"a staircase equal at the top of the range", {3, 0, 0, {1}, {1, INT64_MAX, INT64_MAX}}},
      {"a staircase that starts above the last prefix minimum", {6, 1, 1, {3, 1, 0}, {1, 5}}},
      {"a staircase that starts below the last prefix minimum", {6, 1, 1, {3, 1, 0}, {-1, 5}}},
      {"one prefix minimum, another staircase element", {1, 0, 0, {5}, {6}}},
  };
  for (const auto& c : cases) EXPECT_TRUE(refused(bytes_of(c.form))) << describe(c.form);
  EXPECT_TRUE(accepted({3, 0, 0, {INT64_MAX, INT64_MIN}, {INT64_MIN, INT64_MAX}}));
}

// INT64_MAX values all equal: every one but the first is a match.
Form largest_form() { return {INT64_MAX, INT64_MAX - 1, 0, {7}, {7}}; }

TEST(PieceBytesChecks, TheLargestSizeTravels) {
  ASSERT_TRUE(accepted(largest_form()));
  const Piece piece = Piece::from_bytes(bytes_of(largest_form()));
  EXPECT_EQ(piece.size(), INT64_MAX);
  EXPECT_EQ(piece.count(), 1);
  EXPECT_EQ(Piece::from_bytes(piece.to_bytes()), piece);
  EXPECT_TRUE(accepted({INT64_MAX, 0, 1, {0}, {0}}));
  EXPECT_TRUE(accepted({INT64_MAX, INT64_MAX - 2, 0, {5, 3}, {3, 9}}));
}

// Sizes that sum to INT64_MAX join; a sum one beyond is refused with std::overflow_error, and
// append then leaves its piece as it was.
TEST(PieceBytesChecks, JoinsAtTheLargestSize) {
  // INT64_MAX - 1 values all 7, then one 7: a match.
  const Piece sevens = Piece::from_bytes(bytes_of({INT64_MAX - 1, INT64_MAX - 2, 0, {7}, {7}}));
  const Piece seven = summarize(Values{7});
  const Piece joined = join(sevens, seven);
  EXPECT_EQ(joined, Piece::from_bytes(bytes_of(largest_form())));
  EXPECT_EQ(joined.size(), INT64_MAX);
  EXPECT_EQ(joined.count(), 1);
  EXPECT_EQ(join(seven, sevens), joined);
  // Half and half, the odd value more on the left.
  const Piece left = Piece::from_bytes(bytes_of({INT64_MAX / 2 + 1, INT64_MAX / 2, 0, {7}, {7}}));
  const Piece right = Piece::from_bytes(bytes_of({INT64_MAX / 2, INT64_MAX / 2 - 1, 0, {7}, {7}}));
  EXPECT_EQ(join(left, right), joined);

  const Piece two = summarize(Values{7, 7});
  const Piece largest = Piece::from_bytes(bytes_of(largest_form()));
  const struct {
    const char* what;
    const Piece& left;
    const Piece& right;
  } beyond[] = {
      {"INT64_MAX - 1 and 2", sevens, two},    {"2 and INT64_MAX - 1", two, sevens},
      {"INT64_MAX and 1", largest, seven},     {"1 and INT64_MAX", seven, largest},
      {"half and half, one more", left, left}, {"INT64_MAX twice", largest, largest},
  };
  for (const auto& b : beyond) {
    EXPECT_THROW((void)join(b.left, b.right), std::overflow_error) << b.what;
    Piece appended = b.left;
    EXPECT_THROW(appended.append(b.right), std::overflow_error) << b.what;
    EXPECT_EQ(appended, b.left) << b.what;
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
