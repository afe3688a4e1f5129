// The scan's fast way of feeding a staircase, and the storage it grows: the batch ways and the
// join of the halves. The library's own loops feed through it; tests force each way
// (scanning/feeder_ways.hpp).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "reading/batch_sizes.hpp"
#include "scanning/stack_top.hpp"
#include "scanning/window_avx512.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct FeederWays;

// Feeds a staircase value by value, the fast way: it holds the top in locals that stay in
// registers when the calls inline into a loop, and writes it back when destroyed. The
// staircase must not be used otherwise while a feeder lives.
//
// The staircase's layout, which only this class and src/scanning/staircase.cpp read: base_ is the
// bottom element, with kGuard guards (key 0, INT64_MIN's) below it; top_ the largest element, base_
// - 1 when empty; limit_ one past the last slot, base_ until the first insertion. Slots above the
// top always hold some key (new memory is zeroed), so a step may read the one just above it.
class Feeder {
 public:
  // Slots below the bottom that hold key 0, so that a step may look this far below the top
  // without a bounds check: no key is smaller. The window scan reads two blocks below.
  static constexpr std::ptrdiff_t kGuard = 16;
  static_assert(kWindow <= kGuard && 2 * window_avx512::kBlock <= kGuard);

  explicit Feeder(Staircase& s) noexcept
      : s_(s), top_{s.top_, *s.top_}, window_(s.scan_ == Scan::window) {}
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() { s_.top_ = top_.at; }

  // One step of the scan; returns whether `value` was a match.
  bool operator()(std::int64_t value);

  // The staircase's smallest element, which a feeder does not hold: requires that a value has
  // been fed.
  [[nodiscard]] std::int64_t smallest() const noexcept { return unkey(*s_.base_); }

  // What one pass over a batch tells of it: its first value, and the bits in which any of its
  // values differs from the first.
  struct BatchShape {
    std::int64_t first;
    std::uint64_t differ;

    // False when `value` cannot be among the batch's values: it differs from the first value
    // in a bit where none of them does.
    [[nodiscard]] bool may_hold(std::int64_t value) const noexcept {
      return (static_cast<std::uint64_t>(value ^ first) & ~differ) == 0;
    }
  };

  // The shape of a non-empty batch, in a pass the compiler vectorises.
  static BatchShape shape_of(std::span<const std::int64_t> values) noexcept;

  // Feeds `values` in order; returns how many were matches.
  std::int64_t operator()(std::span<const std::int64_t> values);

  // The same for a non-empty batch whose shape is shape_of(values), which the caller has taken
  // already. Three shapes take a short way: values all equal (all but the first are matches);
  // values that rise (each after the first goes on top); and values all within one aligned
  // stretch of 64 (small numbers), where the part of the staircase they can reach is held as
  // bits. Other batches are scanned the staircase's way (Scan): eight values at a time against
  // the staircase's top eight (the window scan), or in two halves at once, unless they are short;
  // but a long batch that falls (each value below the one before) takes a short way there too.
  std::int64_t operator()(std::span<const std::int64_t> values, BatchShape shape);
  // The same, with the way within a stretch out of line (Staircase::feed's batches).
  std::int64_t feed_apart(std::span<const std::int64_t> values, BatchShape shape);

  // Values this feeder scanned in halves (every batch of other shapes, 16 values or more), and
  // in windows: tells tests and benchmarks whether batches take that way.
  [[nodiscard]] std::uint64_t values_halved() const noexcept { return values_halved_; }
  [[nodiscard]] std::uint64_t values_windowed() const noexcept { return values_windowed_; }

  // The storage (src/scanning/staircase.cpp). Doubles the room (or makes the first block); throws
  // std::bad_alloc when memory runs out.
  static void grow(Staircase& s);
  // Makes room for one more element above `top`, the top as a feeder holds it; returns where
  // the top is then.
  static Key* grow_from(Staircase& s, Key* top);
  static void release(Staircase& s) noexcept;

  // The elements the staircase holds now.
  [[nodiscard]] std::size_t held() const noexcept {
    return static_cast<std::size_t>(top_.at - s_.base_ + 1);
  }
  // Room for `elements` in one block, the keys held copied over (StaircaseKeys::reserve).
  void reserve(std::size_t elements);

 private:
  // The width of an aligned stretch of values whose part of the staircase feed_within_stretch
  // holds as bits.
  static constexpr Key kStretch = 64;
  // Its values are found by masking their low bits, and each is one bit of a 64-bit word.
  static_assert(std::has_single_bit(kStretch) && kStretch <= 64);
  // Shorter batches are fed value by value: the join would cost more than it saves.
  static constexpr std::size_t kMinHalved = 16;
  // The most values feed_piece_in_two_halves takes: the second half's stack is on the C++
  // stack. Every batch the reader hands over is halved in one piece.
  static constexpr std::size_t kMaxHalved = kMaxBatch;
  // That stack: the guards, the longer half of the longest piece (half of it, and one more when
  // kMaxHalved is odd) and one slot above it.
  static constexpr std::size_t kHalfStackSlots =
      static_cast<std::size_t>(kGuard) + (kMaxHalved + 1) / 2 + 1;
  static_assert(
      kHalfStackSlots >= static_cast<std::size_t>(kGuard) + (kMaxHalved - kMaxHalved / 2) + 1,
      "the second half's stack must hold the longer half of a piece of kMaxHalved values");

  // Tests force each way (scanning/feeder_ways.hpp).
  friend struct FeederWays;

  // The ways that take batches of one shape only.
  enum class ShortWay : std::uint8_t { all_equal, rising, within_stretch, falling };
  // The shape rules, for operator() and the tests alike: all_equal takes values all equal,
  // rising values that each exceed the one before, within_stretch values that differ in their
  // lowest six bits only, falling values that are each below the one before.
  static bool takes(ShortWay way, std::span<const std::int64_t> values, BatchShape shape) noexcept;

  // Makes room for `slots` more elements above the top.
  void make_room(std::ptrdiff_t slots);
  static bool rises(std::span<const std::int64_t> values) noexcept;
  static bool falls(std::span<const std::int64_t> values) noexcept;

  // The batch ways.
  std::int64_t feed_by_value(std::span<const std::int64_t> values);
  std::int64_t feed_all_equal(std::span<const std::int64_t> values);
  std::int64_t feed_rising(std::span<const std::int64_t> values);
  std::int64_t feed_falling(std::span<const std::int64_t> values);
  std::int64_t feed_within_stretch(std::span<const std::int64_t> values);
  // Out of line (see its definition).
  std::int64_t feed_within_stretch_apart(std::span<const std::int64_t> values);
  std::int64_t feed_halving_each_piece(std::span<const std::int64_t> values);
  // Out of line (see its definition).
  std::int64_t feed_piece_in_two_halves(std::span<const std::int64_t> values);
  std::int64_t join(std::span<const std::int64_t> values, const Key* own, const Key* own_top);
  std::int64_t feed_in_windows(std::span<const std::int64_t> values);
  // Out of line (see its definition): the window scan or the halves.
  std::int64_t feed_long_batch(std::span<const std::int64_t> values);

  Staircase& s_;
  StackTop top_;
  bool window_;  // the staircase scans in windows, not in halves
  std::uint64_t values_halved_ = 0;
  std::uint64_t values_windowed_ = 0;
};

inline bool Feeder::operator()(std::int64_t value) {
  // make_room(1), as one compare of pointers: this is on every value's path.
  if (top_.at + 1 == s_.limit_) [[unlikely]] {
    top_.at = grow_from(s_, top_.at);
  }
  return top_.step(s_.base_, key(value));
}

inline Feeder::BatchShape Feeder::shape_of(std::span<const std::int64_t> values) noexcept {
  const std::int64_t first = values[0];
  std::uint64_t differ = 0;
  for (const std::int64_t value : values) differ |= static_cast<std::uint64_t>(value ^ first);
  return {first, differ};
}

inline std::int64_t Feeder::operator()(std::span<const std::int64_t> values) {
  if (values.empty()) return 0;
  return (*this)(values, shape_of(values));
}

inline std::int64_t Feeder::operator()(std::span<const std::int64_t> values, BatchShape shape) {
  if (takes(ShortWay::all_equal, values, shape)) return feed_all_equal(values);
  if (takes(ShortWay::rising, values, shape)) return feed_rising(values);
  if (takes(ShortWay::within_stretch, values, shape)) return feed_within_stretch(values);
  if (values.size() < kMinHalved) return feed_by_value(values);
  return feed_long_batch(values);
}

inline std::int64_t Feeder::feed_apart(std::span<const std::int64_t> values, BatchShape shape) {
  if (takes(ShortWay::all_equal, values, shape)) return feed_all_equal(values);
  if (takes(ShortWay::rising, values, shape)) return feed_rising(values);
  if (takes(ShortWay::within_stretch, values, shape)) return feed_within_stretch_apart(values);
  if (values.size() < kMinHalved) return feed_by_value(values);
  return feed_long_batch(values);
}

// Out of line, one call a batch, so that the reading loops the feeder inlines into keep a single
// call here, as with the halves alone: a second call in the flattened loop (the check of the
// processor, then) slowed the AVX-512 reading kernel on single digits. The look for a falling
// batch is here too: inline, it slowed the AVX2 reading loop on wide values (docs/experiments.md
// has the measurements).
[[gnu::noinline]] inline std::int64_t Feeder::feed_long_batch(
    std::span<const std::int64_t> values) {
  if (takes(ShortWay::falling, values, {})) return feed_falling(values);
  if (window_) return feed_in_windows(values);
  return feed_halving_each_piece(values);
}

inline bool Feeder::takes(ShortWay way, std::span<const std::int64_t> values,
                          BatchShape shape) noexcept {
  switch (way) {
    case ShortWay::all_equal:
      return shape.differ == 0;
    case ShortWay::rising:
      return rises(values);
    case ShortWay::within_stretch:
      return shape.differ < kStretch;
    case ShortWay::falling:
      return falls(values);
  }
  return false;
}

inline void Feeder::make_room(std::ptrdiff_t slots) {
  while (s_.limit_ - top_.at <= slots) [[unlikely]] top_.at = grow_from(s_, top_.at);
}

// Whether `in_order(value, the one before)` holds for each value after the first: the first
// four one at a time, stopping at the first out of order (all but one in 24 batches of values in
// no order stop there), then sixteen at a time without a branch, which the compiler vectorises,
// stopping after the sixteen where it first does not hold.
template <class InOrder>
inline bool each_after_the_one_before(std::span<const std::int64_t> values, InOrder in_order) {
  constexpr std::size_t kFirst = 4;
  constexpr std::size_t kStep = 16;
  std::size_t i = 1;
  for (; i < values.size() && i < kFirst; ++i) {
    if (!in_order(values[i], values[i - 1])) return false;
  }
  for (; i + kStep <= values.size(); i += kStep) {
    bool all = true;
    for (std::size_t j = i; j < i + kStep; ++j) all &= in_order(values[j], values[j - 1]);
    if (!all) return false;
  }
  bool all = true;
  for (; i < values.size(); ++i) all &= in_order(values[i], values[i - 1]);
  return all;
}

// Whether each value is above the one before it. The loop stops at the first that is not: the
// second or third value of most batches that do not rise. (The way falls() looks, inline here,
// slowed the AVX2 reading loop on values in no order: docs/experiments.md.)
inline bool Feeder::rises(std::span<const std::int64_t> values) noexcept {
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] <= values[i - 1]) return false;
  }
  return true;
}

// Whether each value is below the one before it.
inline bool Feeder::falls(std::span<const std::int64_t> values) noexcept {
  return each_after_the_one_before(values,
                                   [](std::int64_t v, std::int64_t before) { return v < before; });
}

inline std::int64_t Feeder::feed_by_value(std::span<const std::int64_t> values) {
  std::int64_t matches = 0;
  for (const std::int64_t value : values) matches += static_cast<std::int64_t>((*this)(value));
  return matches;
}

// All but the first of equal values are matches, whatever the staircase holds.
inline std::int64_t Feeder::feed_all_equal(std::span<const std::int64_t> values) {
  return static_cast<std::int64_t>(values.size() - 1) +
         static_cast<std::int64_t>((*this)(values[0]));
}

// The first value is one step of the scan and ends on top; each later one is above the top, so
// it removes nothing, matches nothing and goes on top.
inline std::int64_t Feeder::feed_rising(std::span<const std::int64_t> values) {
  const bool match = (*this)(values[0]);
  make_room(static_cast<std::ptrdiff_t>(values.size()));
  for (const std::int64_t value : values.subspan(1)) *++top_.at = key(value);
  top_.top_key = *top_.at;
  return static_cast<std::int64_t>(match);
}

// The first value is one step of the scan and ends on top. Each later one is below the one
// before, so it removes that one, the top, and then meets the element below the first value's
// place. When the last value is above that element, so is every later value: none matches, and
// each takes the place of the one before. So the whole run is one compare and one store, the
// last value in the first's place. Otherwise the run reaches into the staircase, value by value.
inline std::int64_t Feeder::feed_falling(std::span<const std::int64_t> values) {
  const bool match = (*this)(values[0]);
  const Key last = key(values.back());
  // Below the top a guard at least (key 0, below every key but INT64_MIN's, which goes the long
  // way).
  if (top_.at[-1] < last) [[likely]] {
    *top_.at = last;
    top_.top_key = last;
    return static_cast<std::int64_t>(match);
  }
  return static_cast<std::int64_t>(match) + feed_by_value(values.subspan(1));
}

// The values differ from each other in their lowest six bits only: their keys lie in
// [low, low + 63], with low their common high bits, and each value's place there is its low six
// bits. Elements above that stretch are removed by the first value anyway and equal none, so
// they go first. Elements inside it become bits of a mask; elements below it are below every
// value, so no step reaches them. A step then keeps the bits up to its own (removing every
// larger element), matches when its bit was set, and sets it. Last, the bits go back onto the
// stack.
inline std::int64_t Feeder::feed_within_stretch(std::span<const std::int64_t> values) {
  const Key low = key(values[0]) & ~(kStretch - 1);
  const Key high = low + (kStretch - 1);
  Key*& top = top_.at;
  while (*top > high) --top;  // stops at the guards, key 0
  std::uint64_t bits = 0;
  for (; top >= s_.base_ && *top >= low; --top) bits |= std::uint64_t{1} << (*top - low);

  std::int64_t matches = 0;
  for (const std::int64_t value : values) {
    const auto place = static_cast<unsigned>(value) & (kStretch - 1);
    const std::uint64_t self = std::uint64_t{1} << place;
    matches += static_cast<std::int64_t>((bits & self) != 0);
    // Keeping the bits below its own and setting its own keeps the bits up to its own.
    bits = (bits & (self - 1)) | self;
  }

  make_room(static_cast<std::ptrdiff_t>(kStretch));
  for (; bits != 0; bits &= bits - 1) {
    *++top = low + static_cast<Key>(std::countr_zero(bits));
  }
  top_.top_key = *top;
  return matches;
}

// The way within a stretch, out of line, for Staircase::feed: the reading loops inline it, and
// values in memory ran slower with it inlined there too (docs/performance.md).
[[gnu::noinline]] inline std::int64_t Feeder::feed_within_stretch_apart(
    std::span<const std::int64_t> values) {
  return feed_within_stretch(values);
}

// In pieces of at most kMaxHalved values, each scanned in two halves at once.
inline std::int64_t Feeder::feed_halving_each_piece(std::span<const std::int64_t> values) {
  std::int64_t matches = 0;
  for (std::size_t at = 0; at < values.size(); at += kMaxHalved) {
    matches +=
        feed_piece_in_two_halves(values.subspan(at, std::min(kMaxHalved, values.size() - at)));
  }
  return matches;
}

// The two halves of a batch scanned at once, in one loop: the first on the staircase, the
// second on a stack of its own that starts empty. Their steps do not wait for each other, so the
// processor overlaps them (more segments at once ran slower: their tops no longer stay in
// registers). The second half's matches against its own values are matches whatever came
// before; of its other values only those below every earlier one of the half (its falling
// minima) can match an element from before, and they do exactly when that element is still on
// the staircase after the first half: no value of the half between them is smaller. So join()
// walks the minima down the staircase, and then puts the half's stack, whose bottom is the
// half's minimum, on top of what is left below it.
//
// Out of line: it runs once per batch of 16 to 512 values, so the call costs nothing, and it
// keeps the reading loops that the feeder inlines into small (docs/experiments.md).
[[gnu::noinline]] inline std::int64_t Feeder::feed_piece_in_two_halves(
    std::span<const std::int64_t> values) {
  const std::size_t half = values.size() / 2;
  const std::size_t rest = values.size() - half;  // half or half + 1
  make_room(static_cast<std::ptrdiff_t>(values.size()));
  values_halved_ += values.size();

  // Guards, slots for the longer half (rest), and one slot above: every slot a step may read
  // holds a key.
  Key own[kHalfStackSlots];
  std::fill_n(own, kGuard + rest + 1, Key{0});
  Key* const own_base = own + kGuard;
  StackTop second{own_base - 1, 0};

  std::int64_t matches = 0;
  for (std::size_t i = 0; i < half; ++i) {
    matches += static_cast<std::int64_t>(top_.step(s_.base_, key(values[i])));
    matches += static_cast<std::int64_t>(second.step(own_base, key(values[half + i])));
  }
  if (rest > half) {
    matches += static_cast<std::int64_t>(second.step(own_base, key(values.back())));
  }
  return matches + join(values.subspan(half), own_base, second.at);
}

// Puts the stack [own, own_top] of a segment that followed the staircase's values, `values`, onto
// the staircase; returns how many of its falling minima were matches of elements there.
inline std::int64_t Feeder::join(std::span<const std::int64_t> values, const Key* own,
                                 const Key* own_top) {
  // The segment's first value is its first falling minimum, whatever it is: no key stands in
  // for "above every value", since INT64_MAX takes the largest key there is.
  Key minimum = key(values[0]);
  auto matches = static_cast<std::int64_t>(top_.remove_above(s_.base_, minimum));
  for (const std::int64_t value : values.subspan(1)) {
    const Key k = key(value);
    if (k >= minimum) continue;
    minimum = k;
    matches += static_cast<std::int64_t>(top_.remove_above(s_.base_, k));
  }
  // The segment's minimum is the bottom of its own stack: an equal left here goes.
  Key*& top = top_.at;
  top -= static_cast<std::ptrdiff_t>(top >= s_.base_ && *top == minimum);
  for (const Key* at = own; at <= own_top; ++at) *++top = *at;
  top_.top_key = *top;
  return matches;
}

// The window scan, out of line in code of its own target (scanning/window_avx512.hpp), where the
// staircase uses it: the call, once a batch, costs nothing beside it.
inline std::int64_t Feeder::feed_in_windows(std::span<const std::int64_t> values) {
  make_room(static_cast<std::ptrdiff_t>(values.size()) + window_avx512::kBlock);
  values_windowed_ += values.size();
  return window_avx512::scan(top_, s_.base_, values);
}

// Staircase::feed(span): in batches, so that a stretch of small values in a wide input still
// takes the way within a stretch of 64.
inline std::int64_t feed_in_batches(Staircase& s, std::span<const std::int64_t> values) {
  constexpr std::size_t kBatch = kHandOver;
  Feeder feed(s);
  std::int64_t matches = 0;
  for (std::size_t at = 0; at < values.size(); at += kBatch) {
    const std::span<const std::int64_t> batch =
        values.subspan(at, std::min(kBatch, values.size() - at));
    matches += feed.feed_apart(batch, Feeder::shape_of(batch));
  }
  return matches;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
