// The inline part of Staircase and its Feeder: the batch ways and the join of the halves.
// Included by staircase.hpp; not a header of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "staircase/staircase.hpp"

namespace staircase {

inline bool Staircase::Feeder::operator()(std::int64_t value) {
  // make_room(1), as one compare of pointers: this is on every value's path.
  if (top_.at + 1 == s_.limit_) [[unlikely]] {
    top_.at = s_.grow_from(top_.at);
  }
  return top_.step(s_.base_, detail::key(value));
}

inline Staircase::Feeder::BatchShape Staircase::Feeder::shape_of(
    std::span<const std::int64_t> values) noexcept {
  const std::int64_t first = values[0];
  std::uint64_t differ = 0;
  for (const std::int64_t value : values) differ |= static_cast<std::uint64_t>(value ^ first);
  return {first, differ};
}

inline std::int64_t Staircase::Feeder::operator()(std::span<const std::int64_t> values) {
  if (values.empty()) return 0;
  return (*this)(values, shape_of(values));
}

inline std::int64_t Staircase::Feeder::operator()(std::span<const std::int64_t> values,
                                                  BatchShape shape) {
  if (takes(ShortWay::all_equal, values, shape)) return feed_all_equal(values);
  if (takes(ShortWay::rising, values, shape)) return feed_rising(values);
  if (takes(ShortWay::within_stretch, values, shape)) return feed_within_stretch(values);
  if (values.size() < kMinHalved) return feed_by_value(values);
  return feed_long_batch(values);
}

// Out of line, one call a batch, so that the reading loops the feeder inlines into keep a single
// call here, as with the halves alone: a second call in the flattened loop (the check of the
// processor) cost the AVX-512 reading kernel a quarter of its time on single digits.
[[gnu::noinline]] inline std::int64_t Staircase::Feeder::feed_long_batch(
    std::span<const std::int64_t> values) {
  if (detail::window_avx512::processor_runs()) return feed_in_windows(values);
  return feed_halving_each_piece(values);
}

inline bool Staircase::Feeder::takes(ShortWay way, std::span<const std::int64_t> values,
                                     BatchShape shape) noexcept {
  switch (way) {
    case ShortWay::all_equal:
      return shape.differ == 0;
    case ShortWay::rising:
      return rises(values);
    case ShortWay::within_stretch:
      return shape.differ < kStretch;
  }
  return false;
}

inline void Staircase::Feeder::make_room(std::ptrdiff_t slots) {
  while (s_.limit_ - top_.at <= slots) [[unlikely]] top_.at = s_.grow_from(top_.at);
}

// Whether each value is above the one before it. The loop stops at the first that is not: the
// second or third value of most batches that do not rise.
inline bool Staircase::Feeder::rises(std::span<const std::int64_t> values) noexcept {
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] <= values[i - 1]) return false;
  }
  return true;
}

inline std::int64_t Staircase::Feeder::feed_by_value(std::span<const std::int64_t> values) {
  std::int64_t matches = 0;
  for (const std::int64_t value : values) matches += static_cast<std::int64_t>((*this)(value));
  return matches;
}

// All but the first of equal values are matches, whatever the staircase holds.
inline std::int64_t Staircase::Feeder::feed_all_equal(std::span<const std::int64_t> values) {
  return static_cast<std::int64_t>(values.size() - 1) +
         static_cast<std::int64_t>((*this)(values[0]));
}

// The first value is one step of the scan and ends on top; each later one is above the top, so
// it removes nothing, matches nothing and goes on top.
inline std::int64_t Staircase::Feeder::feed_rising(std::span<const std::int64_t> values) {
  const bool match = (*this)(values[0]);
  make_room(static_cast<std::ptrdiff_t>(values.size()));
  for (const std::int64_t value : values.subspan(1)) *++top_.at = detail::key(value);
  top_.top_key = *top_.at;
  return static_cast<std::int64_t>(match);
}

// The values differ from each other in their lowest six bits only: their keys lie in
// [low, low + 63], with low their common high bits, and each value's place there is its low six
// bits. Elements above that stretch are removed by the first value anyway and equal none, so
// they go first. Elements inside it become bits of a mask; elements below it are below every
// value, so no step reaches them. A step then keeps the bits up to its own (removing every
// larger element), matches when its bit was set, and sets it. Last, the bits go back onto the
// stack.
inline std::int64_t Staircase::Feeder::feed_within_stretch(std::span<const std::int64_t> values) {
  const Key low = detail::key(values[0]) & ~(kStretch - 1);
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

// In pieces of at most kMaxHalved values, each scanned in two halves at once.
inline std::int64_t Staircase::Feeder::feed_halving_each_piece(
    std::span<const std::int64_t> values) {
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
// keeps the reading loops that the feeder inlines into small (docs/experiments.md). At the
// start of a cache line, so that its loop keeps its place when unrelated code moves (the same
// code placed elsewhere ran slower; docs/experiments.md).
[[gnu::noinline, gnu::aligned(64)]] inline std::int64_t Staircase::Feeder::feed_piece_in_two_halves(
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
  detail::StackTop second{own_base - 1, 0};

  std::int64_t matches = 0;
  for (std::size_t i = 0; i < half; ++i) {
    matches += static_cast<std::int64_t>(top_.step(s_.base_, detail::key(values[i])));
    matches += static_cast<std::int64_t>(second.step(own_base, detail::key(values[half + i])));
  }
  if (rest > half) {
    matches += static_cast<std::int64_t>(second.step(own_base, detail::key(values.back())));
  }
  return matches + join(values.subspan(half), own_base, second.at);
}

// Puts the stack [own, own_top] of a segment that followed the staircase's values, `values`, onto
// the staircase; returns how many of its falling minima were matches of elements there.
inline std::int64_t Staircase::Feeder::join(std::span<const std::int64_t> values, const Key* own,
                                            const Key* own_top) {
  // The segment's first value is its first falling minimum, whatever it is: no key stands in
  // for "above every value", since INT64_MAX takes the largest key there is.
  Key minimum = detail::key(values[0]);
  auto matches = static_cast<std::int64_t>(top_.remove_above(s_.base_, minimum));
  for (const std::int64_t value : values.subspan(1)) {
    const Key k = detail::key(value);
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

// The window scan, out of line in code of its own target (detail/scan/window_avx512.hpp): the
// call, once a batch, costs nothing beside it.
inline std::int64_t Staircase::Feeder::feed_in_windows(std::span<const std::int64_t> values) {
  make_room(static_cast<std::ptrdiff_t>(values.size()) + detail::window_avx512::kBlock);
  values_windowed_ += values.size();
  return detail::window_avx512::scan(top_, s_.base_, values);
}

inline bool Staircase::feed(std::int64_t value) { return Feeder(*this)(value); }

inline std::int64_t Staircase::feed(std::span<const std::int64_t> values) {
  // In batches, so that a stretch of small values in a wide input still takes the way within a
  // stretch of 64.
  constexpr std::size_t kBatch = detail::kHandOver;
  Feeder feed(*this);
  std::int64_t matches = 0;
  for (std::size_t at = 0; at < values.size(); at += kBatch) {
    matches += feed(values.subspan(at, std::min(kBatch, values.size() - at)));
  }
  return matches;
}

inline std::int64_t Staircase::feed_run(std::int64_t value, std::int64_t count) {
  if (count <= 0) return 0;
  return (count - 1) + static_cast<std::int64_t>(feed(value));
}

}  // namespace staircase
