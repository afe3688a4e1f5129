// The top of an ascending stack of keys, and one step of the staircase scan on it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace staircase {
inline namespace v3 {
namespace detail {

// Values are kept as keys: the value with its sign bit flipped, which orders as unsigned the way
// values order as signed. Unsigned compares add up without a branch (adc), and the smallest key
// is 0, INT64_MIN's.
using Key = std::uint64_t;
constexpr Key key(std::int64_t value) noexcept { return static_cast<Key>(value) ^ (Key{1} << 63); }
constexpr std::int64_t unkey(Key k) noexcept {
  return static_cast<std::int64_t>(k ^ (Key{1} << 63));
}

// How many elements at the top a step compares at once; a stack keeps at least this many guards
// (key 0) below its bottom.
inline constexpr std::ptrdiff_t kWindow = 4;

// The top of an ascending stack of keys with at least kWindow guards below `base`, as a step
// of the scan sees it: where it is, and its key, kept apart so that no step waits on the last
// store.
struct StackTop {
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
      match = step_the_long_way(base, k);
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
  bool remove_above(const Key* base, Key k) noexcept {
    while (*at > k) --at;  // stops at the guards
    return at >= base && *at == k;
  }

  // The step where the window holds no element below `k`: one element at a time, moves the top
  // to where `k` goes; returns whether it was a match.
  bool step_the_long_way(const Key* base, Key k) noexcept {
    const bool match = remove_above(base, k);
    at += static_cast<std::ptrdiff_t>(!match);
    return match;
  }
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
