// Each block kernel on its own: its masks against a byte-by-byte reference, and the blocks it
// takes. A kernel that classifies a byte wrongly reads a wrong value or, where it declines what
// it should take, only slows down; both fail here.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "reader_matrix.hpp"
#include "staircase/detail/block_tiers.hpp"
#include "staircase/detail/kernel_sse2.hpp"
#include "staircase/detail/kernel_swar.hpp"
#include "staircase/detail/space.hpp"
#include "staircase/detail/targets.hpp"
#include "staircase/reader.hpp"

namespace staircase {
namespace {

using detail::BlockMasks;
using detail::kBlockBytes;
using test::describe;

// The masks of a block, byte by byte, from what each byte is.
BlockMasks reference_masks(std::string_view block) {
  BlockMasks m{0, 0, 0};
  for (int i = 0; i < kBlockBytes; ++i) {
    const char c = block[static_cast<std::size_t>(i)];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (detail::is_space(c)) {
      m.space |= bit;
    } else if (c == '-') {
      m.minus |= bit;
    } else if (c < '0' || c > '9') {
      m.other = 1;  // only whether it is 0 counts
    }
  }
  return m;
}

template <class Kernel>
struct KernelTest : ::testing::Test {};

struct Sse2 {
#if STAIRCASE_HAVE_SSE2
  using Block = detail::sse2::Block;
  static constexpr Kernel kKernel = Kernel::sse2;
#endif
};
struct Swar {
  using Block = detail::swar::Block;
  static constexpr Kernel kKernel = Kernel::swar;
};

#if STAIRCASE_HAVE_SSE2
using BlockKernels = ::testing::Types<Sse2, Swar>;
#else
using BlockKernels = ::testing::Types<Swar>;
#endif

class KernelNames {
 public:
  template <class T>
  static std::string GetName(int /*index*/) {
    return kernel_name(T::kKernel);
  }
};
TYPED_TEST_SUITE(KernelTest, BlockKernels, KernelNames);

std::string masks_text(const BlockMasks& m) {
  return "space " + std::to_string(m.space) + ", minus " + std::to_string(m.minus) + ", other " +
         std::to_string(m.other != 0);
}

template <class Block>
void expect_masks_like_reference(const std::string& block) {
  const BlockMasks got = Block::masks(block.data());
  const BlockMasks expected = reference_masks(block);
  EXPECT_TRUE(got.space == expected.space && got.minus == expected.minus &&
              (got.other != 0) == (expected.other != 0))
      << describe(block) << "\n  got      " << masks_text(got) << "\n  expected "
      << masks_text(expected);
}

// Every one of the 256 byte values at every place of a block, amid each kind of byte a block
// takes: a digit, white space, a '-'.
TYPED_TEST(KernelTest, ClassifiesEveryByteAtEveryPlace) {
  using Block = typename TypeParam::Block;
  for (const char fill : {'5', ' ', '-', '0', '9', '\t', '\r'}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (int at = 0; at < kBlockBytes; ++at) {
        std::string block(kBlockBytes, fill);
        block[static_cast<std::size_t>(at)] = static_cast<char>(byte);
        expect_masks_like_reference<Block>(block);
      }
    }
  }
}

// Random blocks of bytes that sit near the edges of each class, the high bytes among them.
TYPED_TEST(KernelTest, ClassifiesMixedBlocks) {
  using Block = typename TypeParam::Block;
  static constexpr std::string_view kPalette(
      " \t\n\v\f\r-0123456789\x08\x0e\x1f!,./:+\x7f\x80\x89\x8d\xa0\xb0\xb5\xb9\xad\xff\0", 37);
  std::mt19937_64 rng(64);
  for (int round = 0; round < 20000; ++round) {
    std::string block(kBlockBytes, ' ');
    const auto kinds = static_cast<std::size_t>(2 + rng() % (kPalette.size() - 2));
    for (char& c : block) c = kPalette[static_cast<std::size_t>(rng() % kinds)];
    expect_masks_like_reference<Block>(block);
  }
}

// What a block of 64 bytes gives, and where the next read starts.
struct BlockCase {
  std::string_view block;
  std::size_t room;
  std::size_t count;  // 0: declined
  std::size_t bytes;
  std::string_view why;
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text.substr(0, kBlockBytes);
}

TYPED_TEST(KernelTest, TakesDenseBlocks) {
  using Block = typename TypeParam::Block;
  const std::string ones = repeat("1 ", 32);
  const std::string spaced_ones = repeat(" 1", 32);
  const std::string signed_ones = repeat("-1 ", 22);
  const std::string eights = repeat("12345678 ", 8);
  const std::string sixteens = repeat("-123456789012345 ", 4);
  const std::string seventeens = repeat("12345678901234567 ", 4);
  const std::string nineteens = repeat("-9223372036854775808 1234567890123456789 ", 2);
  const std::string long_and_short =
      "1234567890123456789 7 -9223372036854775808 -5 9223372036854775807 " +
      std::string(kBlockBytes, ' ');
  const std::string mixed_long =
      "1 -22 333 4444444444444444444 55555 -666666666666666666 7 8" + std::string(kBlockBytes, ' ');
  const std::string too_large = "1 2 9223372036854775808 3 4" + std::string(kBlockBytes, ' ');
  const std::string too_small = "1 2 -9223372036854775809 3 4" + std::string(kBlockBytes, ' ');
  const std::string twenty = "1 2 3 12345678901234567890 4" + std::string(kBlockBytes, ' ');
  const std::string three = "1 2 3" + std::string(kBlockBytes - 5, ' ');
  const std::string four = "1 2 3 4" + std::string(kBlockBytes - 7, ' ');
  const std::string tabs = repeat("7\t8\r\n", 16);
  const std::string plus = "+1 " + repeat("1 ", 31);
  const std::string lone_minus = "- 1 " + repeat("1 ", 30);
  const std::string inner_minus = "1-1 " + repeat("1 ", 30);
  const std::string high = "1 \xb5" + repeat(" 1", 31);
  const BlockCase cases[] = {
      {ones, 32, 32, 63, "32 single digits"},
      {ones, 5, 5, 9, "room for 5: the block stops after the fifth"},
      {spaced_ones, 32, 31, 62, "the token at the last byte may go on: left for the next block"},
      {signed_ones, 32, 21, 62, "21 negative numbers; the 22nd touches the last byte"},
      {eights, 32, 7, 62, "runs of 8 digits in one word each"},
      {sixteens, 32, 3, 50, "runs of 15 digits with signs in two words each"},
      {seventeens, 32, 0, 0, "three whole numbers of 17 digits: read one by one"},
      {nineteens, 32, 0, 0, "three whole numbers of 19 and 20 characters: read one by one"},
      {long_and_short, 32, 4, 45,
       "19 digits, the lower bound and short numbers; the upper bound goes on past the block"},
      {mixed_long, 32, 8, 59, "every length up to 19 in one block"},
      {mixed_long, 3, 3, 9, "room for 3 in a block of long numbers"},
      {too_large, 32, 0, 0, "19 digits above the range: left to the reads one by one"},
      {too_small, 32, 0, 0, "19 digits below the range: left to the reads one by one"},
      {twenty, 32, 0, 0, "a run of 20 digits"},
      {three, 32, 0, 0, "fewer than four short tokens"},
      {four, 32, 4, 7, "four tokens"},
      {tabs, 32, 26, 63, "every kind of white space"},
      {plus, 32, 0, 0, "a '+' is left to the reads one by one"},
      {lone_minus, 32, 0, 0, "a '-' without a digit after it"},
      {inner_minus, 32, 0, 0, "a '-' inside a token"},
      {high, 32, 0, 0, "a high byte"},
  };
  for (const BlockCase& c : cases) {
    // The bytes a kernel may read around the block: before it, digits that must not count.
    std::string view =
        std::string(detail::kBlockBehind, '9') + std::string(c.block.substr(0, kBlockBytes));
    view.resize(static_cast<std::size_t>(detail::kBlockBehind + detail::kBlockView), ' ');
    const char* const block = view.data() + detail::kBlockBehind;
    std::int64_t out[detail::kMaxBlockTokens];
    const detail::BlockTake got = detail::take_block<Block>(block, c.room, out);
    EXPECT_EQ(got.count, c.count) << c.why << ": " << describe(c.block);
    EXPECT_EQ(got.bytes, c.bytes) << c.why << ": " << describe(c.block);
    // The values are those the stream reads.
    std::istringstream stream{std::string(block, got.bytes)};
    for (std::size_t i = 0; i < got.count; ++i) {
      long long expected = 0;
      stream >> expected;
      EXPECT_EQ(out[i], expected) << c.why << ": value " << i;
    }
  }
}

// Through the reader: with a block kernel, dense short numbers arrive in whole blocks' batches.
// A kernel that declined every block would hand over each value alone, exactly but slowly.
TYPED_TEST(KernelTest, ReaderHandsOverBlocks) {
  struct Recorder {
    std::size_t alone = 0;
    std::size_t batched = 0;
    std::size_t batches = 0;
    void value(std::int64_t /*v*/) { ++alone; }
    void values(std::span<const std::int64_t> vs) {
      batched += vs.size();
      ++batches;
    }
  };
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += std::to_string(i % 100 - 50) + (i % 7 == 0 ? "\n" : " ");
  Reader reader(dense);
  reader.use_kernel(TypeParam::kKernel);
  Recorder recorder;
  const std::int64_t read = reader.read_into(3000, recorder);
  EXPECT_EQ(read, 3000);
  EXPECT_GT(recorder.batched, 2900u) << recorder.alone << " values alone";
  EXPECT_GT(recorder.batches, 3000u / detail::kMaxBlockTokens);
}

}  // namespace
}  // namespace staircase
