// The scan as described, on the standard library's ordered set: the reference of the scan's
// differential tests and its fuzz target.
#pragma once

#include <cstdint>
#include <iterator>
#include <set>
#include <span>
#include <vector>

namespace staircase::test {

// The staircase scan step by step on std::set: pop every larger value, match when the value is
// then on top, insert.
struct SetScan {
  std::set<std::int64_t> s;

  bool feed(std::int64_t a) {
    while (!s.empty() && *s.rbegin() > a) s.erase(std::prev(s.end()));
    const bool match = !s.empty() && *s.rbegin() == a;
    s.insert(a);
    return match;
  }
  std::int64_t feed(std::span<const std::int64_t> values) {
    std::int64_t matches = 0;
    for (const std::int64_t v : values) matches += static_cast<std::int64_t>(feed(v));
    return matches;
  }
  [[nodiscard]] std::vector<std::int64_t> elements() const { return {s.begin(), s.end()}; }
};

}  // namespace staircase::test
