// The count as the conventional baselines compute it, shared by them: `read()` gives the count,
// then each value; a std::vector is the staircase.
#pragma once

#include <cstdint>
#include <vector>

namespace staircase::bench {

template <class Read>
std::int64_t count_with_vector(Read read) {
  const std::int64_t n = read();
  std::vector<std::int64_t> s;
  bool zero = false;
  std::int64_t ans = n;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t a = read();
    zero |= a == 0;
    while (!s.empty() && s.back() > a) s.pop_back();
    if (!s.empty() && s.back() == a) {
      --ans;
    } else {
      s.push_back(a);
    }
  }
  if (zero) --ans;
  return ans;
}

}  // namespace staircase::bench
