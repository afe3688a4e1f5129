// The staircase: the distinct suffix minima of the values fed so far, in ascending order.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace staircase {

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
    return unkey(*top_);
  }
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
  // Elements are kept as keys: the value with its sign bit flipped, which orders as unsigned
  // the way values order as signed. Unsigned compares add up without a branch (adc), and the
  // smallest key is 0.
  using Key = std::uint64_t;
  static constexpr Key key(std::int64_t value) noexcept {
    return static_cast<Key>(value) ^ (Key{1} << 63);
  }
  static constexpr std::int64_t unkey(Key k) noexcept {
    return static_cast<std::int64_t>(k ^ (Key{1} << 63));
  }

  // Slots below the bottom that hold key 0 (INT64_MIN), so that feed() may look this far below
  // the top without a bounds check: no key is smaller.
  static constexpr std::ptrdiff_t kGuard = 8;
  // What an empty staircase points into before its first block: guards alone. Never written:
  // a step makes room before it stores.
  static Key empty_guards_[kGuard];
  // How many elements at the top feed() compares at once.
  static constexpr std::ptrdiff_t kWindow = 4;
  static_assert(kWindow <= kGuard);

  // Doubles the room (or makes the first block). Slots above the top always hold some key (new
  // memory is zeroed), so feed() may read the one just above it. Throws std::bad_alloc when
  // memory runs out.
  void grow();
  // Makes room for one more element above `top`, the top as a Feeder holds it; returns where
  // the top is then.
  Key* grow_from(Key* top);
  void release() noexcept;

  // The top of an ascending stack of keys with kGuard guards below `base`, as a step of the
  // scan sees it: where it is, and its key, kept apart so that no step waits on the last store.
  struct Top {
    Key* at;
    Key top_key;  // *at, kept apart: the key of the top element, or of a guard when empty

    // One step of the scan with key `k`, room for one more element given; returns whether it
    // was a match.
    bool step(const Key* base, Key k) noexcept {
      // The elements at least `k` form a suffix of the ascending stack; `k` takes the place of
      // the lowest of them, or goes above the top when there is none. Counting the elements
      // below `k` among the top kWindow needs no branch per element (on random data such a
      // branch mispredicts at every step), and the guards count as below, so the count stops
      // at the bottom by itself. INT64_MIN, whose key 0 is the guards' own, finds nothing below
      // it and always takes the long way, which does not count a guard as its equal.
      auto below = static_cast<unsigned>(top_key < k);
      for (std::ptrdiff_t i = 1; i < kWindow; ++i) below += static_cast<unsigned>(at[-i] < k);
      bool match;
      if (below == 0) [[unlikely]] {
        match = pop_above(base, k);
      } else {
        at += static_cast<std::ptrdiff_t>(below) - (kWindow - 1);
        // At most one element equals `k`: the lowest of those at least `k`, the one now at the
        // top unless all were below (then the top is a free slot, holding a key that must not
        // count).
        match = (*at == k) & (below != kWindow);
      }
      *at = k;
      top_key = k;
      return match;
    }

    // Removes every element above `k`, one at a time; returns whether the top is then `k` (a
    // guard never counts).
    bool drop_above(const Key* base, Key k) noexcept {
      while (*at > k) --at;  // stops at the guards
      return at >= base && *at == k;
    }

    // The long way, one element at a time: moves the top to where `k` goes.
    bool pop_above(const Key* base, Key k) noexcept {
      const bool match = drop_above(base, k);
      at += static_cast<std::ptrdiff_t>(!match);
      return match;
    }
  };

  Key* base_;   // the bottom element; base_[-kGuard .. -1] are guards
  Key* top_;    // the largest element, base_ - 1 when empty
  Key* limit_;  // one past the last slot; base_ until the first insertion
};

// Feeds a staircase value by value, the fast way: it holds the top in locals that stay in
// registers when the calls inline into a loop, and writes it back when destroyed. The
// staircase must not be used otherwise while a feeder lives.
class Staircase::Feeder {
 public:
  explicit Feeder(Staircase& s) noexcept : s_(s), top_{s.top_, *s.top_} {}
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() { s_.top_ = top_.at; }

  // One step of the scan; returns whether `value` was a match.
  bool operator()(std::int64_t value) {
    // make_room(1), as one compare of pointers: this is on every value's path.
    if (top_.at + 1 == s_.limit_) [[unlikely]] {
      top_.at = s_.grow_from(top_.at);
    }
    return top_.step(s_.base_, key(value));
  }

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
  static BatchShape shape_of(std::span<const std::int64_t> values) noexcept {
    const std::int64_t first = values[0];
    std::uint64_t differ = 0;
    for (const std::int64_t value : values) differ |= static_cast<std::uint64_t>(value ^ first);
    return {first, differ};
  }

  // Values this feeder scanned in halves (every batch of other shapes, 16 values or more):
  // tells tests and benchmarks whether batches take that way.
  [[nodiscard]] std::uint64_t values_halved() const noexcept { return values_halved_; }

  // Feeds `values` in order; returns how many were matches.
  std::int64_t operator()(std::span<const std::int64_t> values) {
    if (values.empty()) return 0;
    return (*this)(values, shape_of(values));
  }

  // The same for a non-empty batch whose shape is known. Three shapes take a short way: values
  // all equal (all but the first are matches); values that rise (each after the first goes on
  // top); and values all within one aligned stretch of 64 (small numbers), where the part of
  // the staircase they can reach is held as bits. Other batches are scanned in two halves at
  // once, unless they are short.
  std::int64_t operator()(std::span<const std::int64_t> values, BatchShape shape) {
    if (shape.differ == 0) return feed_all_equal(values);
    if (rises(values)) return feed_rising(values);
    if (shape.differ < kStretch) return feed_within_stretch(values);
    if (values.size() < kMinHalved) return feed_by_value(values);
    return feed_in_halves(values);
  }

  // The ways a batch can be scanned. `chosen` is the one operator() picks by the batch's shape;
  // each other way can be forced with feed_as, so that tests reach every way with any batch it
  // takes. A new way goes into kWays too.
  enum class Way : std::uint8_t { chosen, by_value, all_equal, rising, within_stretch, halves };
  static constexpr Way kWays[] = {Way::chosen,         Way::all_equal, Way::rising,
                                  Way::within_stretch, Way::by_value,  Way::halves};

  // Whether `way` takes the non-empty batch `values`: all_equal needs values all equal, rising
  // values that each exceed the one before, within_stretch values that differ in their lowest six
  // bits only; the others take any batch.
  static bool takes(Way way, std::span<const std::int64_t> values) noexcept {
    switch (way) {
      case Way::all_equal:
        return shape_of(values).differ == 0;
      case Way::rising:
        return rises(values);
      case Way::within_stretch:
        return shape_of(values).differ < kStretch;
      default:
        return true;
    }
  }

  // Feeds the non-empty batch `values` the way given, which must take it; returns how many
  // were matches.
  std::int64_t feed_as(Way way, std::span<const std::int64_t> values) {
    assert(!values.empty() && takes(way, values));
    switch (way) {
      case Way::by_value:
        return feed_by_value(values);
      case Way::all_equal:
        return feed_all_equal(values);
      case Way::rising:
        return feed_rising(values);
      case Way::within_stretch:
        return feed_within_stretch(values);
      case Way::halves:
        return feed_in_halves(values);
      case Way::chosen:
        break;
    }
    return (*this)(values);
  }

 private:
  // The width of an aligned stretch of values whose part of the staircase feed_within_stretch
  // holds as bits.
  static constexpr Key kStretch = 64;
  // Shorter batches are fed value by value: the join would cost more than it saves.
  static constexpr std::size_t kMinHalved = 16;
  // The most values feed_halves takes at once: the second half's stack is on the C++ stack.
  static constexpr std::size_t kMaxHalved = 512;

  // Makes room for `slots` more elements above the top.
  void make_room(std::ptrdiff_t slots) {
    while (s_.limit_ - top_.at <= slots) [[unlikely]] top_.at = s_.grow_from(top_.at);
  }

  std::int64_t feed_by_value(std::span<const std::int64_t> values) {
    std::int64_t matches = 0;
    for (const std::int64_t value : values) matches += static_cast<std::int64_t>((*this)(value));
    return matches;
  }

  // All but the first of equal values are matches, whatever the staircase holds.
  std::int64_t feed_all_equal(std::span<const std::int64_t> values) {
    return static_cast<std::int64_t>(values.size() - 1) +
           static_cast<std::int64_t>((*this)(values[0]));
  }

  // In pieces of at most kMaxHalved values, each scanned in halves.
  std::int64_t feed_in_halves(std::span<const std::int64_t> values) {
    std::int64_t matches = 0;
    for (std::size_t at = 0; at < values.size(); at += kMaxHalved) {
      matches += feed_halves(values.subspan(at, std::min(kMaxHalved, values.size() - at)));
    }
    return matches;
  }

  // Whether each value is above the one before it. The loop stops at the first that is not:
  // the second or third value of most batches that do not rise.
  static bool rises(std::span<const std::int64_t> values) noexcept {
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] <= values[i - 1]) return false;
    }
    return true;
  }

  // The first value is one step of the scan and ends on top; each later one is above the top,
  // so it removes nothing, matches nothing and goes on top.
  std::int64_t feed_rising(std::span<const std::int64_t> values) {
    const bool match = (*this)(values[0]);
    make_room(static_cast<std::ptrdiff_t>(values.size()));
    for (const std::int64_t value : values.subspan(1)) *++top_.at = key(value);
    top_.top_key = *top_.at;
    return static_cast<std::int64_t>(match);
  }

  // The values differ from each other in their lowest six bits only: their keys lie in
  // [low, low + 63], with low their common high bits, and each value's place there is its low
  // six bits. Elements above that stretch are removed by the first value anyway and equal
  // none, so they go first. Elements inside it become bits of a mask; elements below it are
  // below every value, so no step reaches them. A step then keeps the bits up to its own
  // (removing every larger element), matches when its bit was set, and sets it. Last, the
  // bits go back onto the stack.
  std::int64_t feed_within_stretch(std::span<const std::int64_t> values) {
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

  // The two halves of a batch scanned at once, in one loop: the first on the staircase, the
  // second on a stack of its own that starts empty. Their steps do not wait for each other, so
  // the processor overlaps them (more segments at once ran slower: their tops no longer stay
  // in registers). The second half's matches against its own values are matches whatever came
  // before; of its other values only those below every earlier one of the half (its falling
  // minima) can match an element from before, and they do exactly when that element is still
  // on the staircase after the first half: no value of the half between them is smaller. So
  // join() walks the minima down the staircase, and then puts the half's stack, whose bottom
  // is the half's minimum, on top of what is left below it.
  //
  // Out of line: it runs once per batch of 16 to 512 values, so the call costs nothing, and it
  // keeps the reading loops that the feeder inlines into small (inlined, its code slowed the
  // short ways by up to a fifth).
  [[gnu::noinline]] std::int64_t feed_halves(std::span<const std::int64_t> values) {
    const std::size_t half = values.size() / 2;
    const std::size_t rest = values.size() - half;  // half or half + 1
    make_room(static_cast<std::ptrdiff_t>(values.size()));
    values_halved_ += values.size();

    // Guards, slots for the half, and one slot above: every slot a step may read holds a key.
    Key own[kGuard + kMaxHalved / 2 + 1];
    std::fill_n(own, kGuard + rest + 1, Key{0});
    Key* const own_base = own + kGuard;
    Top second{own_base - 1, 0};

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

  // Puts the stack [own, own_top] of a segment that followed the staircase's values, `values`,
  // onto the staircase; returns how many of its falling minima were matches of elements there.
  std::int64_t join(std::span<const std::int64_t> values, const Key* own, const Key* own_top) {
    // The segment's first value is its first falling minimum, whatever it is: no key stands in
    // for "above every value", since INT64_MAX takes the largest key there is.
    Key minimum = key(values[0]);
    auto matches = static_cast<std::int64_t>(top_.drop_above(s_.base_, minimum));
    for (const std::int64_t value : values.subspan(1)) {
      const Key k = key(value);
      if (k >= minimum) continue;
      minimum = k;
      matches += static_cast<std::int64_t>(top_.drop_above(s_.base_, k));
    }
    // The segment's minimum is the bottom of its own stack: an equal left here goes.
    Key*& top = top_.at;
    top -= static_cast<std::ptrdiff_t>(top >= s_.base_ && *top == minimum);
    for (const Key* at = own; at <= own_top; ++at) *++top = *at;
    top_.top_key = *top;
    return matches;
  }

  Staircase& s_;
  Top top_;
  std::uint64_t values_halved_ = 0;
};

inline bool Staircase::feed(std::int64_t value) { return Feeder(*this)(value); }

inline std::int64_t Staircase::feed(std::span<const std::int64_t> values) {
  // In batches, so that a narrow stretch of a wide input still takes the way within a stretch
  // of 64.
  constexpr std::size_t kBatch = 256;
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
