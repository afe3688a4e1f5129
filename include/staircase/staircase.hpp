// The staircase: the distinct suffix minima of the values fed so far, in ascending order.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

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
      grow();
    }
    *++top_ = value;
  }

  // One step of the scan: removes every value above `value`, then inserts it. Returns whether
  // it was a match. Throws std::bad_alloc when memory runs out.
  bool feed(std::int64_t value);
  // Feeds `count` copies of `value` in constant time and returns how many were matches: all
  // but the first always are. Does nothing when `count` <= 0.
  std::int64_t feed_run(std::int64_t value, std::int64_t count);

 private:
  // Slots below the bottom that hold INT64_MIN, so that feed() may look up to this far below
  // the top without a bounds check: no value is ever smaller than INT64_MIN.
  static constexpr std::ptrdiff_t kGuard = 8;

  void grow();
  void release() noexcept;

  std::int64_t* base_;   // the bottom element; base_[-kGuard .. -1] are guards
  std::int64_t* top_;    // the largest element, base_ - 1 when empty
  std::int64_t* limit_;  // one past the last slot; base_ until the first insertion
};

inline bool Staircase::feed(std::int64_t value) {
  if (top_ + 1 == limit_) [[unlikely]] {
    grow();
  }
  // The values above `value` form a suffix of the ascending stack: count them eight at a time
  // rather than testing one by one, which on random data mispredicts on every step. The guards
  // are never above `value`, so the count stops at the bottom by itself.
  std::int64_t* top = top_;
  for (;;) {
    unsigned above = 0;
    for (std::ptrdiff_t k = 0; k < kGuard; ++k) above += static_cast<unsigned>(top[-k] > value);
    top -= above;
    if (above < kGuard) break;
  }
  // A guard equal to `value` (INT64_MIN) is no element, hence the bounds test.
  const bool match = (top >= base_) & (*top == value);
  top_ = top + !match;
  *top_ = value;
  return match;
}

inline std::int64_t Staircase::feed_run(std::int64_t value, std::int64_t count) {
  if (count <= 0) return 0;
  return (count - 1) + static_cast<std::int64_t>(feed(value));
}

}  // namespace staircase
