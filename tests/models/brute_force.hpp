// The count straight from its definition, quadratic: an independent model for the tests.
#pragma once

#include <cstdint>
#include <span>

namespace staircase::test {

// Whether position i is a match: some earlier position holds the same value with no smaller
// value in between.
inline bool is_match(std::span<const std::int64_t> values, std::size_t i) {
  for (std::size_t k = i; k-- > 0;) {
    if (values[k] < values[i]) return false;
    if (values[k] == values[i]) return true;
  }
  return false;
}

inline std::int64_t brute_force_count(std::span<const std::int64_t> values) {
  auto result = static_cast<std::int64_t>(values.size());
  bool zero = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    zero |= values[i] == 0;
    result -= static_cast<std::int64_t>(is_match(values, i));
  }
  return result - static_cast<std::int64_t>(zero);
}

}  // namespace staircase::test
