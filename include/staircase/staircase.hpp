// The staircase: the distinct suffix minima of the values fed so far, in ascending order.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "staircase/detail/batch_sizes.hpp"
#include "staircase/detail/scan/stack_top.hpp"
#include "staircase/detail/scan/window_avx512.hpp"

namespace staircase {

namespace detail {
struct FeederWays;
struct StaircaseKeys;
}  // namespace detail

// An ordered set of distinct values that the scan only ever changes at its top, so it is kept
// as an ascending stack. After the values a_1 .. a_i have been fed it holds exactly the values
// v for which some j <= i has a_j = v and every a_k with j < k <= i is at least v; its largest
// element is a_i.
//
// A match is a value that, once every larger value has been removed, finds itself on top: a
// position whose value equals that of an earlier position with no smaller value between them.
class Staircase {
 public:
  Staircase() noexcept;
  Staircase(Staircase&& other) noexcept;
  Staircase& operator=(Staircase&& other) noexcept;
  Staircase(const Staircase&) = delete;
  Staircase& operator=(const Staircase&) = delete;
  ~Staircase();

  [[nodiscard]] bool empty() const noexcept { return top_ < base_; }
  [[nodiscard]] std::size_t size() const noexcept {
    return static_cast<std::size_t>(top_ + 1 - base_);
  }
  // Requires !empty().
  [[nodiscard]] std::int64_t largest() const noexcept {
    assert(!empty());
    return detail::unkey(*top_);
  }
  // The smallest element, the bottom of the stack; requires that a value has been fed (the
  // scan never empties the staircase). Unlike the rest it may be read while a feeder lives,
  // between its batches: a feeder holds the top, not the bottom.
  [[nodiscard]] std::int64_t smallest() const noexcept { return detail::unkey(*base_); }
  // The elements, ascending: what the scan's ordered set holds.
  [[nodiscard]] std::vector<std::int64_t> elements() const;

  class Feeder;

  // One step of the scan: removes every value above `value`, then inserts it. Returns whether
  // it was a match. Throws std::bad_alloc when memory runs out.
  bool feed(std::int64_t value);
  // Feeds the values in order; returns how many were matches.
  std::int64_t feed(std::span<const std::int64_t> values);
  // Feeds `count` copies of `value` in constant time and returns how many were matches: all
  // but the first always are. Does nothing when `count` <= 0.
  std::int64_t feed_run(std::int64_t value, std::int64_t count);

 private:
  using Key = detail::Key;

  // Slots below the bottom that hold key 0 (INT64_MIN), so that feed() may look this far below
  // the top without a bounds check: no key is smaller. The window scan reads two blocks below.
  static constexpr std::ptrdiff_t kGuard = 16;
  // What an empty staircase points into before its first block: guards alone. Never written:
  // a step makes room before it stores.
  static Key empty_guards_[kGuard];
  static_assert(detail::kWindow <= kGuard && 2 * detail::window_avx512::kBlock <= kGuard);

  // Doubles the room (or makes the first block). Slots above the top always hold some key (new
  // memory is zeroed), so feed() may read the one just above it. Throws std::bad_alloc when
  // memory runs out.
  void grow();
  // Makes room for one more element above `top`, the top as a Feeder holds it; returns where
  // the top is then.
  Key* grow_from(Key* top);
  void release() noexcept;

  // The counts in pieces read a staircase's keys where they lie.
  friend struct detail::StaircaseKeys;

  Key* base_;   // the bottom element; base_[-kGuard .. -1] are guards
  Key* top_;    // the largest element, base_ - 1 when empty
  Key* limit_;  // one past the last slot; base_ until the first insertion
};

// Feeds a staircase value by value, the fast way: it holds the top in locals that stay in
// registers when the calls inline into a loop, and writes it back when destroyed. The
// staircase must not be used otherwise while a feeder lives. Its batch ways and their join are
// in detail/scan/feeder_inl.hpp.
class Staircase::Feeder {
 public:
  explicit Feeder(Staircase& s) noexcept : s_(s), top_{s.top_, *s.top_} {}
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() { s_.top_ = top_.at; }

  // One step of the scan; returns whether `value` was a match.
  bool operator()(std::int64_t value);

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

  // The same for a non-empty batch whose shape is known. Three shapes take a short way: values
  // all equal (all but the first are matches); values that rise (each after the first goes on
  // top); and values all within one aligned stretch of 64 (small numbers), where the part of
  // the staircase they can reach is held as bits. Other batches are scanned eight values at a
  // time against the staircase's top eight (the window scan) where the processor has AVX-512,
  // and otherwise in two halves at once, unless they are short.
  std::int64_t operator()(std::span<const std::int64_t> values, BatchShape shape);

  // Values this feeder scanned in halves (every batch of other shapes, 16 values or more):
  // tells tests and benchmarks whether batches take that way.
  [[nodiscard]] std::uint64_t values_halved() const noexcept { return values_halved_; }
  // The same for the window scan, which takes those batches where the processor runs it.
  [[nodiscard]] std::uint64_t values_windowed() const noexcept { return values_windowed_; }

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
  static constexpr std::size_t kMaxHalved = detail::kMaxBatch;
  // That stack: the guards, the longer half of the longest piece (half of it, and one more when
  // kMaxHalved is odd) and one slot above it.
  static constexpr std::size_t kHalfStackSlots =
      static_cast<std::size_t>(kGuard) + (kMaxHalved + 1) / 2 + 1;
  static_assert(
      kHalfStackSlots >= static_cast<std::size_t>(kGuard) + (kMaxHalved - kMaxHalved / 2) + 1,
      "the second half's stack must hold the longer half of a piece of kMaxHalved values");

  // Tests force each way (detail/scan/feeder_ways.hpp).
  friend struct detail::FeederWays;

  // The ways that take batches of one shape only.
  enum class ShortWay : std::uint8_t { all_equal, rising, within_stretch };
  // The shape rules, for operator() and the tests alike: all_equal takes values all equal,
  // rising values that each exceed the one before, within_stretch values that differ in their
  // lowest six bits only.
  static bool takes(ShortWay way, std::span<const std::int64_t> values, BatchShape shape) noexcept;

  // Makes room for `slots` more elements above the top.
  void make_room(std::ptrdiff_t slots);
  static bool rises(std::span<const std::int64_t> values) noexcept;

  // The batch ways.
  std::int64_t feed_by_value(std::span<const std::int64_t> values);
  std::int64_t feed_all_equal(std::span<const std::int64_t> values);
  std::int64_t feed_rising(std::span<const std::int64_t> values);
  std::int64_t feed_within_stretch(std::span<const std::int64_t> values);
  std::int64_t feed_halving_each_piece(std::span<const std::int64_t> values);
  // Out of line (see its definition).
  std::int64_t feed_piece_in_two_halves(std::span<const std::int64_t> values);
  std::int64_t join(std::span<const std::int64_t> values, const Key* own, const Key* own_top);
  std::int64_t feed_in_windows(std::span<const std::int64_t> values);
  // Out of line (see its definition): the window scan or the halves.
  std::int64_t feed_long_batch(std::span<const std::int64_t> values);

  Staircase& s_;
  detail::StackTop top_;
  std::uint64_t values_halved_ = 0;
  std::uint64_t values_windowed_ = 0;
};

}  // namespace staircase

#include "staircase/detail/scan/feeder_inl.hpp"
