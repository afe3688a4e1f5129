// Memory running out inside the counts in pieces: the global operator new of this program fails
// the k-th allocation after it is armed, for every k until the call runs to its end. Each call
// must then end with std::bad_alloc, leave its arguments as they were, and give back every
// allocation it made (counted here, and under LeakSanitizer in the sanitized builds); a call
// whose allocations all succeed must give its usual result. Allocations made on the threads of
// the threaded counts count too, so that a job that throws is among the points tried.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/pieces.hpp"
#include "staircase/reader.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
// Above 0: armed, and the allocation that brings it to 0 fails.
std::atomic<std::int64_t> countdown{0};
std::atomic<bool> failed{false};

bool fail_now() {
  if (countdown.load(std::memory_order_relaxed) <= 0) return false;
  if (countdown.fetch_sub(1) != 1) return false;
  failed = true;
  return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (fail_now()) return nullptr;
  if (size == 0) size = 1;
  void* block = alignment <= alignof(std::max_align_t)
                    ? std::malloc(size)
                    : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (block != nullptr) ++allocations;
  return block;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  ++frees;
  std::free(block);
}

}  // namespace

// The replaceable allocation functions, every form, so that all of the program's allocations
// are counted.
void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t al) {
  return allocate_or_throw(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return allocate_or_throw(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al,
                     const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, static_cast<std::size_t>(al));
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete(void* block, std::align_val_t /*al*/) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t /*al*/) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*al*/) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*al*/) noexcept {
  release(block);
}
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
void operator delete(void* block, std::align_val_t /*al*/, const std::nothrow_t& /*tag*/) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t /*al*/,
                       const std::nothrow_t& /*tag*/) noexcept {
  release(block);
}

namespace staircase {
inline namespace v3 {
namespace {

using Values = std::vector<std::int64_t>;

std::uint64_t live() { return allocations.load() - frees.load(); }

// A call to make with each of its allocations failed in turn. `setup` makes what the call
// changes and `teardown` destroys it, both unarmed; `call` returns whether its result is the one
// expected and destroys what it made; `unchanged` says, after the call threw, whether its
// arguments are still what they were.
struct Call {
  std::string what;
  std::function<bool()> call;
  std::function<bool()> unchanged;
  std::function<void()> setup = [] {};
  std::function<void()> teardown = [] {};
};

// Makes the call with the k-th allocation failed, for k = 1, 2, ... until a run fails none;
// returns how many allocations were failed in turn.
int every_failure(const Call& c) {
  for (int k = 1;; ++k) {
    const std::uint64_t before = live();
    c.setup();
    bool threw = false;
    bool right = false;
    std::string other;
    countdown = k;
    try {
      right = c.call();
    } catch (const std::bad_alloc&) {
      threw = true;
    } catch (const std::exception& error) {
      other = error.what();
    }
    countdown = 0;
    const bool fired = failed.exchange(false);
    const bool kept = !threw || c.unchanged();
    c.teardown();
    // Counted before any failure is reported: a report allocates.
    const std::uint64_t after = live();
    EXPECT_TRUE(kept) << c.what << ", allocation " << k << " failed: an argument changed";
    EXPECT_EQ(after, before) << c.what << ", allocation " << k
                             << " failed: " << static_cast<std::int64_t>(after - before)
                             << " blocks left behind";
    EXPECT_EQ(other, "") << c.what << ", allocation " << k << " failed: another exception";
    if (!fired) {
      EXPECT_FALSE(threw) << c.what << ": bad_alloc with no allocation failed";
      EXPECT_TRUE(right) << c.what << ": a wrong result with every allocation made";
      return k - 1;
    }
    EXPECT_TRUE(threw) << c.what << ", allocation " << k
                       << " failed, yet the call ended without std::bad_alloc";
    if (::testing::Test::HasFailure()) return k;
  }
}

// Shapes whose pieces hold many prefix minima or staircase elements, so that a join has both
// to grow: rising, falling, random, small, and falling runs of rising values.
std::vector<Values> shapes(std::size_t size) {
  std::mt19937_64 rng(71);
  std::vector<Values> made(5, Values(size));
  for (std::size_t i = 0; i < size; ++i) {
    const auto v = static_cast<std::int64_t>(i);
    made[0][i] = v;
    made[1][i] = -v;
    made[2][i] = static_cast<std::int64_t>(rng());
    made[3][i] = static_cast<std::int64_t>(rng() % 10);
    made[4][i] = (v % 97) - 1000 * (v / 97);
  }
  return made;
}

Values part(const Values& values, std::size_t from, std::size_t to) {
  return {values.begin() + static_cast<std::ptrdiff_t>(from),
          values.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Pairs of pieces to join: halves of each shape at a few splits, the empty piece on either
// side, and a rising piece above a falling one and below it.
std::vector<std::pair<Piece, Piece>> pairs() {
  std::vector<std::pair<Piece, Piece>> made;
  for (const Values& values : shapes(3000)) {
    for (const std::size_t split :
         {std::size_t{1}, std::size_t{700}, std::size_t{1500}, std::size_t{2999}}) {
      made.emplace_back(summarize(part(values, 0, split)),
                        summarize(part(values, split, values.size())));
    }
    made.emplace_back(Piece(), summarize(values));
    made.emplace_back(summarize(values), Piece());
  }
  const std::vector<Values> made_shapes = shapes(2000);
  Values above = made_shapes[0];
  for (std::int64_t& v : above) v += 5000;
  made.emplace_back(summarize(made_shapes[1]), summarize(above));
  made.emplace_back(summarize(above), summarize(made_shapes[1]));
  made.emplace_back(summarize(made_shapes[0]), summarize(made_shapes[1]));
  return made;
}

TEST(AllocationFailure, Join) {
  int points = 0;
  for (const auto& pair : pairs()) {
    const Piece& left = pair.first;
    const Piece& right = pair.second;
    const Piece left_before = left;
    const Piece right_before = right;
    Piece expected = join(left, right);
    points += every_failure({"join", [&] { return join(left, right) == expected; },
                             [&] { return left == left_before && right == right_before; }});
    if (HasFailure()) break;
  }
  std::cout << points << " allocations failed in turn\n";
}

// append must leave its piece as it was when it throws: the strong guarantee.
TEST(AllocationFailure, Append) {
  int points = 0;
  for (const auto& pair : pairs()) {
    const Piece& left = pair.first;
    const Piece& right = pair.second;
    const Piece expected = join(left, right);
    const Piece right_before = right;
    std::optional<Piece> piece;
    points += every_failure({"append",
                             [&] {
                               piece->append(right);
                               // Compared without allocating: the whole's forms are made on
                               // demand.
                               return piece->size() == expected.size() &&
                                      piece->blocks() == left.blocks() + right.blocks();
                             },
                             [&] { return *piece == left && right == right_before; },
                             [&] { piece.emplace(left); }, [&] { piece.reset(); }});
    if (HasFailure()) break;
  }
  std::cout << points << " allocations failed in turn\n";
}

TEST(AllocationFailure, SummarizeAndTheByteForm) {
  int points = 0;
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{5000}}) {
    for (const Values& values : shapes(size)) {
      const Values before = values;
      const Piece expected = summarize(values);
      const auto same = [&] { return values == before; };
      points += every_failure({"summarize", [&] { return summarize(values) == expected; }, same});
      const std::vector<std::byte> bytes = expected.to_bytes();
      const Piece expected_copy = expected;
      points += every_failure({"to_bytes", [&] { return expected.to_bytes() == bytes; },
                               [&] { return expected == expected_copy; }});
      const std::vector<std::byte> bytes_before = bytes;
      points += every_failure({"from_bytes", [&] { return Piece::from_bytes(bytes) == expected; },
                               [&] { return bytes == bytes_before; }});
      if (HasFailure()) break;
    }
  }
  std::cout << points << " allocations failed in turn\n";
}

// Enough values for four pieces, on 2 threads (each takes two jobs) and on 8 (four jobs for
// eight threads: one each).
TEST(AllocationFailure, CountOverThreads) {
  int points = 0;
  for (const Values& values : shapes(std::size_t{1} << 18)) {
    const Values before = values;
    const std::int64_t expected = count(values);
    for (const unsigned threads : {2U, 8U}) {
      points += every_failure({"count over " + std::to_string(threads) + " threads",
                               [&] { return count(values, threads) == expected; },
                               [&] { return values == before; }});
    }
    if (HasFailure()) break;
  }
  std::cout << points << " allocations failed in turn\n";
}

std::int64_t count_of(std::string_view text) {
  Reader reader(text);
  return count_input(reader);
}

// Each text counted at 2 and 8 threads, every allocation failed in turn.
int every_failure_of_count_text(const std::vector<std::string>& texts) {
  int points = 0;
  for (const std::string& text : texts) {
    EXPECT_GE(text.size(), std::size_t{1} << 19) << "too short for threads";
    const std::string before = text;
    const std::int64_t expected = count_of(text);
    for (const unsigned threads : {2U, 8U}) {
      points += every_failure(
          {"count_text over " + std::to_string(threads) + " threads of " + text.substr(0, 12),
           [&] { return count_text(text, threads) == expected; }, [&] { return text == before; }});
    }
    if (::testing::Test::HasFailure()) break;
  }
  return points;
}

// A number of 800,000 digits, -77: no cut in it finds white space after it.
const std::string kLongNumber = " -" + std::string(800'000, '0') + "77";

// Texts of a megabyte or more, cut into several pieces.
TEST(AllocationFailure, CountTextOverThreads) {
  std::mt19937_64 rng(73);
  std::string values;
  for (int i = 0; i < 60'000; ++i) values += ' ' + std::to_string(static_cast<std::int64_t>(rng()));
  std::string falling;
  for (int i = 0; i < 120'000; ++i) falling += "\n-" + std::to_string(i);
  const int points = every_failure_of_count_text({
      "60000" + values,
      "120000" + falling,
      "60001" + values + kLongNumber,
      "60003" + values + kLongNumber,
  });
  std::cout << points << " allocations failed in turn\n";
}

// Texts whose values end in one long number that every cut falls into: one piece, so one job,
// which throws on the calling thread.
TEST(AllocationFailure, CountTextOfOnePiece) {
  const int points = every_failure_of_count_text({"1" + kLongNumber, "4 5 -77 6" + kLongNumber});
  std::cout << points << " allocations failed in turn\n";
}

}  // namespace
}  // namespace v3
}  // namespace staircase
