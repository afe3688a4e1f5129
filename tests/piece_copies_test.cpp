// What joins copy, counted: every allocation of this program goes through the operator new
// below, which adds up the bytes asked for. A join that copied what its left piece already
// holds would ask for that again at every join.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "staircase/pieces.hpp"

namespace {
std::atomic<std::uint64_t> g_bytes{0};
}  // namespace

// GCC, inlining these at -O2, takes the free() of memory from this operator new for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  g_bytes += size;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }

namespace staircase {
inline namespace v3 {
namespace {

using Values = std::vector<std::int64_t>;

// k pieces of `each` rising (or falling) values, one after the other.
std::vector<Piece> monotone_pieces(std::size_t k, std::size_t each, std::int64_t step) {
  std::vector<Piece> pieces;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < k; ++i) {
    Values values(each);
    for (std::int64_t& x : values) x = v += step;
    pieces.push_back(summarize(values));
  }
  return pieces;
}

// Appending pieces in order: the bytes allocated stay within a few times what the whole holds
// at the end (the vectors double), where a copy of the left at each join would ask for about
// k / 2 times that.
TEST(PieceJoins, AppendingInOrderCopiesNothingTheLeftHolds) {
  constexpr std::size_t kPieces = 2000;
  for (const std::int64_t step : {3, -3}) {
    const std::vector<Piece> pieces = monotone_pieces(kPieces, 64, step);
    Piece whole;
    const std::uint64_t before = g_bytes;
    for (const Piece& piece : pieces) whole.append(piece);
    const std::uint64_t bytes = g_bytes - before;
    const std::uint64_t held = 8 * (whole.staircase().size() + whole.prefix_minima().size());
    EXPECT_EQ(held, 8U * (kPieces * 64 + 1));
    EXPECT_LE(bytes, 4 * held) << (step > 0 ? "rising" : "falling") << ": " << bytes
                               << " bytes allocated for " << held << " held";
    // The same through join(Piece&&, right).
    Piece moved;
    const std::uint64_t start = g_bytes;
    for (const Piece& piece : pieces) moved = join(std::move(moved), piece);
    EXPECT_LE(g_bytes - start, 4 * held);
    EXPECT_TRUE(moved == whole);
  }
}

// The counts over threads fold their pieces with the count alone: on rising values the
// pieces' staircases are all that is allocated, and the joined staircase is never built.
TEST(PieceJoins, CountsOverThreadsBuildNoJoinedStaircase) {
  constexpr std::size_t kValues = std::size_t{1} << 20;
  Values rising(kValues);
  std::string text = std::to_string(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    rising[i] = static_cast<std::int64_t>(i);
    text += ' ' + std::to_string(i);
  }
  const std::uint64_t held = 8 * kValues;
  for (const unsigned threads : {2U, 8U}) {
    std::uint64_t start = g_bytes;
    EXPECT_EQ(count(rising, threads), static_cast<std::int64_t>(kValues) - 1);
    EXPECT_LE(g_bytes - start, held + held / 4) << threads << " threads, values in memory";
    start = g_bytes;
    EXPECT_EQ(count_text(text, threads), static_cast<std::int64_t>(kValues) - 1);
    EXPECT_LE(g_bytes - start, held + held / 4) << threads << " threads, text";
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
