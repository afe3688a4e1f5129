// The staircase: the distinct suffix minima of the values fed so far, in ascending order.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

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

  bool empty() const noexcept { return top_ < base_; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(top_ + 1 - base_); }
  // Requires !empty().
  std::int64_t largest() const noexcept {
    assert(!empty());
    return *top_;
  }
  // Requires !empty().
  void remove_largest() noexcept {
    assert(!empty());
    --top_;
  }
  // Adds `value` unless present. The scan inserts only after removing every larger value, so
  // `value` is never below the top: it either is the top already or becomes the new one.
  // Requires empty() || value >= largest(). Throws std::bad_alloc when memory runs out.
  void insert(std::int64_t value) {
    assert(empty() || value >= *top_);
    if (!empty() && *top_ == value) return;
    if (top_ + 1 == limit_) [[unlikely]] {
      reserve(1);
    }
    *++top_ = value;
  }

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
  // Slots below the bottom that hold INT64_MIN, so that feed() may look this far below the
  // top without a bounds check: no value is smaller than INT64_MIN.
  static constexpr std::ptrdiff_t kGuard = 8;

  // How many elements below the top feed() compares at once.
  static constexpr std::ptrdiff_t kWindow = 4;
  static_assert(kWindow <= kGuard);

  // Makes room for `more` elements beyond the current ones.
  void reserve(std::size_t more);
  // Makes room for one more element above `top`, the top as a Feeder holds it; returns where
  // the top is then.
  std::int64_t* grow_from(std::int64_t* top);
  void release() noexcept;

  std::int64_t* base_;   // the bottom element; base_[-kGuard .. -1] are guards
  std::int64_t* top_;    // the largest element, base_ - 1 when empty
  std::int64_t* limit_;  // one past the last slot; base_ until the first insertion
};

// Feeds a staircase value by value, the fast way: it holds the top in locals that stay in
// registers when the calls inline into a loop, and writes it back when destroyed. The
// staircase must not be used otherwise while a feeder lives.
class Staircase::Feeder {
 public:
  explicit Feeder(Staircase& s) noexcept : s_(s), top_(s.top_), largest_(*s.top_) {}
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() { s_.top_ = top_; }

  // One step of the scan; returns whether `value` was a match.
  bool operator()(std::int64_t value) {
    if (top_ + 1 == s_.limit_) [[unlikely]] {
      top_ = s_.grow_from(top_);
    }
    bool match;
    if (value == INT64_MIN) [[unlikely]] {
      // Everything above the bottom goes; a match if the bottom is INT64_MIN already. Taken
      // apart because the guards hold this value and must not count as its equal.
      match = top_ >= s_.base_ && *s_.base_ == INT64_MIN;
      top_ = s_.base_;
    } else {
      // The elements at least `value` form a suffix of the ascending stack; `value` goes in
      // place of the lowest of them, or above the top when there is none. Counting them among
      // the top kWindow takes no branch per element (on random data such a branch mispredicts
      // at every step); at most one of them equals `value`. The guards are below every such
      // value, so the count stops at the bottom by itself.
      unsigned at_least = static_cast<unsigned>(largest_ >= value);
      unsigned equal = static_cast<unsigned>(largest_ == value);
      for (std::ptrdiff_t k = 1; k < kWindow; ++k) {
        at_least += static_cast<unsigned>(top_[-k] >= value);
        equal |= static_cast<unsigned>(top_[-k] == value);
      }
      if (at_least == kWindow) [[unlikely]] {
        match = pop_above(value);
      } else {
        top_ = top_ - at_least + 1;
        match = equal != 0;
      }
    }
    *top_ = value;
    largest_ = value;
    return match;
  }

 private:
  // The long way, one element at a time: moves the top to where `value` goes.
  bool pop_above(std::int64_t value) noexcept {
    while (*top_ > value) --top_;  // stops at the guards
    const bool match = top_ >= s_.base_ && *top_ == value;
    top_ += static_cast<std::ptrdiff_t>(!match);
    return match;
  }

  Staircase& s_;
  std::int64_t* top_;
  std::int64_t largest_;  // *top_, kept apart so that no step waits on the previous store
};

inline bool Staircase::feed(std::int64_t value) { return Feeder(*this)(value); }

inline std::int64_t Staircase::feed(std::span<const std::int64_t> values) {
  Feeder feed(*this);
  std::int64_t matches = 0;
  for (const std::int64_t value : values) matches += static_cast<std::int64_t>(feed(value));
  return matches;
}

inline std::int64_t Staircase::feed_run(std::int64_t value, std::int64_t count) {
  if (count <= 0) return 0;
  return (count - 1) + static_cast<std::int64_t>(feed(value));
}

}  // namespace staircase
