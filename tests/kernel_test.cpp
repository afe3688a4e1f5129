// Each block kernel on its own: its masks against a byte-by-byte reference, and the blocks it
// takes. A kernel that classifies a byte wrongly reads a wrong value or, where it declines what
// it should take, only slows down; both fail here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "reading/block_tiers.hpp"
#include "reading/kernels/kernel_list.hpp"
#include "reading/kernels/processor.hpp"
#include "reading/kernels/targets.hpp"
#include "reading/read_blocks.hpp"
#include "reading/space.hpp"
#include "scanning/feeder.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"
#include "support/reader_matrix.hpp"

namespace staircase {
inline namespace v3 {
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

// The kernels of the build's one list that satisfy a concept (Keep<K>::value), as GoogleTest's
// type list; a stand-in that skips when the build has none.
template <class K>
struct IsBlockKernel : std::bool_constant<detail::BlockKernel<K>> {};
template <class K>
struct IsLongRunKernel : std::bool_constant<detail::LongRunKernel<K>> {};
template <class K>
struct IsWholeNumberKernel : std::bool_constant<detail::WholeNumberKernel<K>> {};

struct NoSuchKernel : detail::OneByOneKernel {
  [[maybe_unused]] static constexpr const char* kName = "none";
};

template <class Tuple>
struct AsTestTypes;
template <>
struct AsTestTypes<std::tuple<>> {
  using type = ::testing::Types<NoSuchKernel>;
};
template <class... Ks>
struct AsTestTypes<std::tuple<Ks...>> {
  using type = ::testing::Types<Ks...>;
};

template <template <class> class Keep, class... Ks>
auto kept_kernels(detail::KernelList<Ks...> /*list*/) -> decltype(std::tuple_cat(
    std::conditional_t<Keep<Ks>::value, std::tuple<Ks>, std::tuple<>>{}...));

template <template <class> class Keep>
using KernelsWhere =
    typename AsTestTypes<decltype(kept_kernels<Keep>(detail::BuiltKernels{}))>::type;

// Each kernel of the list the tests are for; those the processor lacks are skipped.
template <class K>
struct KernelTest : ::testing::Test {
  void SetUp() override {
    if constexpr (std::is_same_v<K, NoSuchKernel>) {
      GTEST_SKIP() << "this build has no such kernel";
    } else {
      const std::span<const staircase::Kernel> supported = supported_kernels();
      if (std::find(supported.begin(), supported.end(), K::kKernel) == supported.end()) {
        GTEST_SKIP() << "this processor lacks the instructions of " << K::kName << ":"
                     << K::kFeatures;
      }
    }
  }
};

using BlockKernels = KernelsWhere<IsBlockKernel>;

class KernelNames {
 public:
  template <class T>
  static std::string GetName(int /*index*/) {
    return T::kName;
  }
};
TYPED_TEST_SUITE(KernelTest, BlockKernels, KernelNames);

// The instruction-set flags the operating system reports for this processor: "avx2", "bmi1",
// ... from /proc/cpuinfo, read independently of the library's own checks. Empty where there is
// no such file.
[[maybe_unused]] std::set<std::string> processor_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::set<std::string> flags;
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) flags.insert(word);
    break;
  }
  return flags;
}

// The kernels offered are exactly those this build has and this processor runs, widest first:
// a kernel offered without its instructions would kill the program, one withheld would slow it.
TEST(KernelDispatch, OffersWhatTheProcessorRuns) {
  std::vector<Kernel> expected;
  [[maybe_unused]] const std::set<std::string> flags = processor_flags();
  [[maybe_unused]] const auto has_all = [&](std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(),
                       [&](const char* name) { return flags.contains(name); });
  };
#if STAIRCASE_HAVE_AVX2 || STAIRCASE_HAVE_AVX512
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo to tell this processor's instructions";
#endif
#if STAIRCASE_HAVE_AVX512
  if (has_all({"avx2", "bmi1", "bmi2", "popcnt", "avx512f", "avx512bw", "avx512dq", "avx512vl",
               "avx512vbmi", "avx512_vbmi2"})) {
    expected.push_back(Kernel::avx512);
  }
#endif
#if STAIRCASE_HAVE_AVX2
  if (has_all({"avx2", "bmi1", "bmi2", "popcnt"})) expected.push_back(Kernel::avx2);
#endif
#if STAIRCASE_HAVE_SSE2
  expected.push_back(Kernel::sse2);
#endif
  expected.push_back(Kernel::swar);
  expected.push_back(Kernel::one_by_one);
  const std::span<const Kernel> supported = supported_kernels();
  EXPECT_EQ(std::vector<Kernel>(supported.begin(), supported.end()), expected);
  EXPECT_EQ(best_kernel(), expected.front());
}

// Whether the system saves the AVX and the AVX-512 registers (XCR0), as the kernels' checks read
// it, agrees with Linux, which lists those instructions only where it saves their registers: a
// check that said yes without them would offer kernels that fault.
TEST(KernelDispatch, FindsTheRegistersTheSystemSaves) {
#if defined(__x86_64__)
  const std::set<std::string> flags = processor_flags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo to tell this processor's instructions";
  EXPECT_EQ(detail::system_saves(detail::Registers::ymm), flags.contains("avx"));
  EXPECT_EQ(detail::system_saves(detail::Registers::zmm), flags.contains("avx512f"));
#else
  EXPECT_FALSE(detail::system_saves(detail::Registers::ymm));
  EXPECT_FALSE(detail::system_saves(detail::Registers::zmm));
#endif
}

// The window scan is offered exactly where this build has it and the processor reports each
// instruction it needs, and wide batches then take it: offered without them it would kill the
// program, withheld it would slow the count.
TEST(ScanDispatch, OffersTheWindowWhereTheProcessorRunsIt) {
  bool expected = false;
#if STAIRCASE_HAVE_AVX512_SCAN
  const std::set<std::string> flags = processor_flags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo to tell this processor's instructions";
  expected = flags.contains("avx512f") && flags.contains("avx512dq") &&
             flags.contains("avx512cd") && flags.contains("bmi1") && flags.contains("popcnt");
#endif
  EXPECT_EQ(detail::window_avx512::processor_runs(), expected)
      << "needs" << detail::window_avx512::kFeatures;
  std::vector<std::int64_t> wide(64);
  std::mt19937_64 rng(7);
  for (auto& v : wide) v = static_cast<std::int64_t>(rng());
  Staircase s;
  detail::Feeder feed(s);
  (void)feed(wide);
  EXPECT_EQ(feed.values_windowed(), expected ? wide.size() : 0);
}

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
  using Block = TypeParam;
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
  using Block = TypeParam;
  constexpr std::string_view kPalette = test::kEdgeBytes;
  std::mt19937_64 rng(64);
  for (int round = 0; round < 20000; ++round) {
    std::string block(kBlockBytes, ' ');
    const auto kinds = static_cast<std::size_t>(2 + rng() % (kPalette.size() - 2));
    for (char& c : block) c = kPalette[static_cast<std::size_t>(rng() % kinds)];
    expect_masks_like_reference<Block>(block);
  }
}

// A text laid out as the reader hands over `blocks` blocks: kBlockBehind bytes before them,
// digits that must not count, then the text, cut or filled with white space to the blocks and
// the 32 bytes after them that must be in view.
class BlockView {
 public:
  BlockView(std::string_view text, std::size_t blocks)
      : bytes_(std::string(detail::kBlockBehind, '9') + std::string(text)) {
    bytes_.resize(detail::kBlockBehind + blocks * kBlockBytes + 32, ' ');
  }
  [[nodiscard]] const char* blocks() const { return bytes_.data() + detail::kBlockBehind; }

 private:
  std::string bytes_;
};

// A take's values must be those the stream reads from the bytes it took at `p`.
void expect_stream_values(const char* p, detail::BlockTake got, const std::int64_t* out,
                          const std::string& why) {
  std::istringstream stream{std::string(p, got.bytes)};
  for (std::size_t i = 0; i < got.count; ++i) {
    long long expected = 0;
    stream >> expected;
    EXPECT_EQ(out[i], expected) << why << ": value " << i;
  }
  std::string rest;
  EXPECT_FALSE(stream >> rest) << why << ": the take ends before " << describe(rest);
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
  using Block = TypeParam;
  // Kernels that convert whole numbers take long ones however few; the others leave blocks of
  // fewer than four to the reads one by one, and those that take no long runs every block with
  // a run of 9 digits or more.
  constexpr bool kLists = detail::WholeNumberKernel<Block>;
  constexpr bool kLong = kLists || detail::LongRunKernel<Block>;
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
      {sixteens, 32, kLong ? 3U : 0U, kLong ? 50U : 0U,
       "runs of 15 digits with signs in two words each"},
      {seventeens, 32, kLists ? 3U : 0U, kLists ? 53U : 0U, "three whole numbers of 17 digits"},
      {nineteens, 32, kLists ? 3U : 0U, kLists ? 61U : 0U,
       "three whole numbers of 19 and 20 characters"},
      {long_and_short, 32, kLong ? 4U : 0U, kLong ? 45U : 0U,
       "19 digits, the lower bound and short numbers; the upper bound goes on past the block"},
      {mixed_long, 32, kLong ? 8U : 0U, kLong ? 59U : 0U, "every length up to 19 in one block"},
      {mixed_long, 3, kLong ? 3U : 0U, kLong ? 9U : 0U, "room for 3 in a block of long numbers"},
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
    const BlockView view(c.block.substr(0, kBlockBytes), 1);
    const char* const block = view.blocks();
    std::int64_t out[detail::kMaxListedTokens];
    const detail::BlockTake got = detail::take_block<Block>(block, 1, c.room, out);
    EXPECT_EQ(got.count, c.count) << c.why << ": " << describe(c.block);
    EXPECT_EQ(got.bytes, c.bytes) << c.why << ": " << describe(c.block);
    expect_stream_values(block, got, out, std::string(c.why));
  }
}

// The kernels that convert long runs, and so take numbers of up to 19 digits within a block.
template <class K>
struct LongRunKernelTest : KernelTest<K> {};
using LongRunKernels = KernelsWhere<IsLongRunKernel>;
TYPED_TEST_SUITE(LongRunKernelTest, LongRunKernels, KernelNames);

// Random blocks of numbers of every length up to 19 digits, all in range, at least four of them
// whole: a take ends after exactly as many numbers as are whole in the block (or as there is
// room for), with the stream's values.
TYPED_TEST(LongRunKernelTest, TakesRandomLongRunsLikeTheStream) {
  using Block = TypeParam;
  std::mt19937_64 rng(17);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    std::size_t whole = 0;  // numbers that end before the block's last byte
    while (text.size() < kBlockBytes) {
      const auto digits = static_cast<std::size_t>(1 + rng() % detail::kMaxWholeDigits);
      std::string number = rng() % 2 == 0 ? "-" : "";
      // A first digit below 9 keeps 19 digits in range.
      number += static_cast<char>('0' + rng() % 9);
      for (std::size_t d = 1; d < digits; ++d) number += static_cast<char>('0' + rng() % 10);
      text += number;
      whole += static_cast<std::size_t>(text.size() < kBlockBytes);
      text += std::string(static_cast<std::size_t>(1 + rng() % 2), ' ');
    }
    if (whole < detail::kMinLongTokens) continue;
    const auto room = static_cast<std::size_t>(1 + rng() % detail::kMaxBlockTokens);
    const BlockView view(text.substr(0, kBlockBytes), 1);
    std::int64_t out[detail::kMaxBlockTokens];
    detail::BlockTake got{0, 0};
    if constexpr (detail::BlockKernel<Block>) {  // not the stand-in of a build without one
      got = detail::take_block<Block>(view.blocks(), 1, room, out);
    }
    const std::string why = "round " + std::to_string(round) + ", room " + std::to_string(room);
    EXPECT_EQ(got.count, std::min(whole, room)) << why << ": " << describe(text);
    expect_stream_values(view.blocks(), got, out, why);
  }
}

// The kernels that convert whole numbers, and so list long ones over several blocks.
template <class K>
struct WholeNumberKernelTest : KernelTest<K> {};
using WholeNumberKernels = KernelsWhere<IsWholeNumberKernel>;
TYPED_TEST_SUITE(WholeNumberKernelTest, WholeNumberKernels, KernelNames);

// take_listed_numbers on `text` with `blocks` blocks and `room`; the values must be those the
// stream reads, and the take must end just after the last of them. Nothing for the stand-in of
// a build without such a kernel, whose tests are skipped.
template <class Block>
detail::BlockTake take_listed(std::string_view text, std::size_t blocks, std::size_t room,
                              const std::string& why) {
  if constexpr (detail::WholeNumberKernel<Block>) {
    const BlockView view(text, blocks);
    const char* const p = view.blocks();
    std::vector<std::int64_t> out(detail::kMaxListedTokens);
    const detail::BlockTake got =
        detail::take_listed_numbers<Block>(p, Block::masks(p), blocks, room, out.data());
    expect_stream_values(p, got, out.data(), why + ": " + describe(text));
    return got;
  } else {
    return {0, 0};
  }
}

// Several blocks at once: numbers across block edges, and each check at a later block.
TYPED_TEST(WholeNumberKernelTest, TakesListedNumbersAcrossBlocks) {
  using Block = TypeParam;
  constexpr std::size_t kAll = detail::kMaxListedTokens;
  // 21 bytes a number: block edges fall inside them, at every place in turn.
  std::string wide;
  for (std::size_t i = 0; i < 24; ++i) {
    wide += (i % 2 == 0 ? "-" : " ") + std::string("1234567890123456789 ").substr(i % 3);
  }
  const std::string pad(62, ' ');
  struct ListedCase {
    std::string text;
    std::size_t blocks;
    std::size_t room;
    std::size_t count;  // 0: declined
    std::size_t bytes;
    std::string why;
  };
  const ListedCase cases[] = {
      {std::string(61, ' ') + "-1234 5", 2, kAll, 2, 68, "a number across the first block's edge"},
      {std::string(63, ' ') + "-1234567890 7", 2, kAll, 2, 76, "a '-' at a block's last byte"},
      {std::string(63, ' ') + "- 7", 2, kAll, 0, 0, "a lone '-' at a block's last byte"},
      {pad + " 1234567890 --1", 2, kAll, 0, 0, "a '-' that starts no token"},
      {pad + "1234567890 5-1", 2, kAll, 0, 0, "a '-' inside a token"},
      {std::string(64, ' ') + "9223372036854775807 -9223372036854775808 ", 2, kAll, 2, 104,
       "both bounds, just after a block edge"},
      {"1234567890 " + std::string(300, ' ') + "9223372036854775808 ", 8, kAll, 0, 0,
       "out of range in the sixth block"},
      {"1234567890 " + std::string(300, ' ') + "-9223372036854775809 ", 8, kAll, 0, 0,
       "below the range in the sixth block"},
      {"1234567890 " + std::string(190, ' ') + "01234567890123456789 ", 8, kAll, 0, 0,
       "20 digits in the fourth block, a leading zero among them"},
      {"1234567890 " + std::string(440, ' ') + "+5 ", 8, kAll, 0, 0, "a '+' in the eighth block"},
      {"1234567890 " + std::string(440, ' ') + "5\x85 ", 8, kAll, 0, 0,
       "a high byte in the eighth block"},
      {"1234567890 -0 00 -0000000000000000007 ", 1, kAll, 4, 37, "zeros, signed and leading"},
      {"1234567890 \t\n\v\f\r77", 1, kAll, 2, 18, "every kind of white space"},
      {wide, 8, kAll, 24, wide.size() - 1, "numbers of 17 to 19 digits, across 8 blocks"},
      {wide, 8, 10, 10, 0, "room for 10"},
      {wide, 2, kAll, 6, 0, "two blocks: the seventh number touches the end"},
      {std::string(500, ' ') + "123456789012", 8, kAll, 0, 0, "a number that touches the end"},
  };
  for (const ListedCase& c : cases) {
    const detail::BlockTake got = take_listed<Block>(c.text, c.blocks, c.room, c.why);
    EXPECT_EQ(got.count, c.count) << c.why << ": " << describe(c.text);
    if (c.bytes != 0) {
      EXPECT_EQ(got.bytes, c.bytes) << c.why << ": " << describe(c.text);
    }
  }
}

// Random numbers of every length with every kind of white space between them, a few of them
// too long or out of range: a take ends after exactly as many numbers as are whole (or as there
// is room for), with the stream's values, and is declined only where one of those breaks a rule.
// Every other round has numbers of at most 8 to 15 digits only, none breaking a rule: tokens
// of at most 16 bytes, which a kernel may convert two at a time.
TYPED_TEST(WholeNumberKernelTest, TakesRandomListedNumbersLikeTheStream) {
  using Block = TypeParam;
  std::mt19937_64 rng(19);
  for (int round = 0; round < 4000; ++round) {
    const bool short_round = round % 2 == 1;
    const std::size_t most_digits = short_round ? 8 + rng() % 8 : detail::kMaxWholeDigits;
    std::string text;
    std::vector<std::size_t> ends;  // where each number's white space starts
    std::vector<bool> breaks;       // whether the number is more than 19 digits or out of range
    while (text.size() < detail::kListedBlocks * kBlockBytes) {
      const bool too_long = !short_round && rng() % 64 == 0;
      const auto digits = static_cast<std::size_t>(too_long ? 20 : 1 + rng() % most_digits);
      std::string number = rng() % 2 == 0 ? "-" : "";
      for (std::size_t d = 0; d < digits; ++d) number += static_cast<char>('0' + rng() % 10);
      if (!short_round && rng() % 64 == 0) {
        number = "9223372036854775" + std::to_string(800 + rng() % 16);
      }
      std::istringstream one(number);
      long long value = 0;
      const std::size_t length = number.size() - static_cast<std::size_t>(number[0] == '-');
      breaks.push_back(length > detail::kMaxWholeDigits || !(one >> value));
      text += number;
      ends.push_back(text.size());
      const char space = " \t\n\r"[rng() % 4];
      text += std::string(static_cast<std::size_t>(1 + rng() % 3), space);
    }
    const auto blocks = static_cast<std::size_t>(1 + rng() % detail::kListedBlocks);
    const auto room = static_cast<std::size_t>(1 + rng() % detail::kMaxListedTokens);
    std::size_t taken = 0;  // the numbers a take covers: whole in the blocks, and room for them
    bool declines = false;
    for (; taken < ends.size() && ends[taken] < blocks * kBlockBytes && taken < room; ++taken) {
      declines = declines || breaks[taken];
    }
    const std::string why = "round " + std::to_string(round);
    const detail::BlockTake got = take_listed<Block>(text, blocks, room, why);
    EXPECT_EQ(got.count, declines ? 0 : taken) << why << ": " << describe(text);
    if (got.count != 0) {
      EXPECT_EQ(got.bytes, ends[taken - 1]) << why;
    }
  }
}

// Random tokens of one shape a round, as the tiers take them: single digits, numbers of up to 8,
// 16, 19 and 21 digits, with and without signs, every kind of white space, and now and then a
// byte that declines the block.
std::string random_tokens(std::mt19937_64& rng, std::size_t size) {
  constexpr std::size_t kMostDigits[] = {1, 8, 16, 19, 21};
  const std::size_t most_digits = kMostDigits[rng() % std::size(kMostDigits)];
  const bool signs = rng() % 3 == 0;
  const bool junk = rng() % 8 == 0;
  std::string text;
  while (text.size() < size) {
    if (signs && rng() % 2 == 0) text += '-';
    const auto digits = static_cast<std::size_t>(1 + rng() % most_digits);
    for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    if (junk && rng() % 32 == 0) text += "x+"[rng() % 2];
    text += std::string(static_cast<std::size_t>(1 + rng() % 2), " \t\n\r"[rng() % 4]);
  }
  return text;
}

// A take writes its values into the room it is given and nothing past its count: the slots after
// the count, which the reader fills next, and those past the room hold sentinels that must come
// back unchanged. A declined take may have written within its room (values_of_listed says so),
// never past it. Every tier a kernel takes, over 1 to kListedBlocks blocks and every room; and a
// kernel's own listing of offsets, which writes nothing past the last.
TYPED_TEST(KernelTest, WritesNothingPastTheCount) {
  using Block = TypeParam;
  constexpr auto kSentinel = static_cast<std::int64_t>(0x5EA7'1E5E'5EA7'1E5E);
  constexpr std::size_t kSentinels = 16;
  std::mt19937_64 rng(35);
  std::size_t takes = 0;
  for (int round = 0; round < 20000; ++round) {
    const auto blocks = static_cast<std::size_t>(1 + rng() % detail::kListedBlocks);
    const auto room = static_cast<std::size_t>(1 + rng() % detail::kMaxListedTokens);
    const std::string text = random_tokens(rng, blocks * kBlockBytes + 8);
    const BlockView view(text, blocks);
    std::vector<std::int64_t> out(room + kSentinels, kSentinel);
    detail::BlockTake got{0, 0};
    if constexpr (detail::BlockKernel<Block>) {  // not the stand-in of a build without one
      got = detail::take_block<Block>(view.blocks(), blocks, room, out.data());
    }
    takes += static_cast<std::size_t>(got.count != 0);
    const std::size_t untouched_from = got.count != 0 ? got.count : room;
    const auto written = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(untouched_from),
                                      out.end(), [&](std::int64_t v) { return v != kSentinel; });
    ASSERT_EQ(written, out.end()) << "round " << round << ", room " << room << ", " << blocks
                                  << " blocks: took " << got.count << ", and wrote slot "
                                  << (written - out.begin()) << ": "
                                  << describe(text.substr(0, blocks * kBlockBytes));
    if (got.count != 0) expect_stream_values(view.blocks(), got, out.data(), describe(text));
  }
  if constexpr (detail::BlockKernel<Block>) {
    EXPECT_GT(takes, 5000U) << "too few blocks taken";
  }

  if constexpr (detail::EdgeListingKernel<Block>) {
    for (int round = 0; round < 2000; ++round) {
      // A quarter of the bits set, half of them, and runs from bit 0 of up to all 64, in turn.
      const std::uint64_t random = rng();
      const std::uint64_t bits = round % 3 == 0   ? random & rng()
                                 : round % 3 == 1 ? random
                                                  : ~std::uint64_t{0} >> (random % 64);
      const auto count = static_cast<std::size_t>(std::popcount(bits));
      std::vector<std::uint32_t> offsets(count + kSentinels, 0xFFFF'FFFF);
      EXPECT_EQ(Block::list_offsets(bits, 64, offsets.data()), count);
      EXPECT_TRUE(std::all_of(offsets.begin() + static_cast<std::ptrdiff_t>(count), offsets.end(),
                              [](std::uint32_t v) { return v == 0xFFFF'FFFF; }))
          << "bits " << bits;
    }
  }
}

// How the reader hands values over (alone, or in batches), and how many a kernel took.
struct Recorder {
  std::size_t alone = 0;
  std::size_t batched = 0;
  std::uint64_t in_blocks = 0;
  void value(std::int64_t /*v*/) { ++alone; }
  void values(std::span<const std::int64_t> vs) { batched += vs.size(); }
};

template <class K>
Recorder record_reading(const std::string& text, std::int64_t count) {
  Reader reader(text);
  reader.use_kernel(K::kKernel);
  Recorder recorder;
  EXPECT_EQ(detail::ReaderAccess::read_with_kernel(reader, count, recorder), count);
  recorder.in_blocks = detail::ReaderAccess::values_in_blocks(reader);
  return recorder;
}

// Through the reader: with a block kernel, dense short numbers are taken in blocks, and every
// value arrives in a batch. A kernel that declined every block would read each value alone,
// exactly but slowly.
TYPED_TEST(KernelTest, ReaderTakesDenseBlocks) {
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += std::to_string(i % 100 - 50) + (i % 7 == 0 ? "\n" : " ");
  const Recorder recorder = record_reading<TypeParam>(dense, 3000);
  EXPECT_GT(recorder.in_blocks, 2900u);
  EXPECT_EQ(recorder.batched, 3000u) << recorder.alone << " values alone";
}

// Long numbers are taken in blocks too, where a block holds only 3 of 19 digits. Declining them
// would only slow the reading down.
TYPED_TEST(WholeNumberKernelTest, ReaderTakesLongNumbersInBlocks) {
  std::mt19937_64 rng(25);
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += std::to_string(static_cast<std::int64_t>(rng())) + "\n";
  const Recorder recorder = record_reading<TypeParam>(dense, 3000);
  EXPECT_GT(recorder.in_blocks, 2900u);
}

}  // namespace
}  // namespace v3
}  // namespace staircase
