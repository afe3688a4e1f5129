#include "staircase/count.hpp"

#include <algorithm>

namespace staircase {
namespace {

// The result from its parts: n, less one for a 0 among the values, less the matches. The zero
// rule and the scan are independent, so their order does not matter. No step can overflow:
// 0 <= matches < n whenever n > 0.
std::int64_t tally(std::int64_t n, bool zero, std::int64_t matches) {
  return n - static_cast<std::int64_t>(zero) - matches;
}

}  // namespace

std::int64_t count(std::span<const std::int64_t> values) {
  Staircase s;
  const bool zero = std::find(values.begin(), values.end(), 0) != values.end();
  const std::int64_t matches = s.feed(values);
  return tally(static_cast<std::int64_t>(values.size()), zero, matches);
}

std::int64_t count_input(Reader& input) {
  const ReadResult first = input.next();
  const std::int64_t n = first.status == ReadStatus::end ? 0 : first.value;

  Staircase s;
  bool zero = false;
  std::int64_t matches = 0;
  std::int64_t taken = 0;  // values fed so far, 0 <= taken <= n
  if (n > 0) {
    // Each value goes to the scan as it is read: nothing is stored.
    {
      Staircase::Feeder feed(s);
      taken = input.read_each(n, [&](std::int64_t value) {
        zero |= value == 0;
        matches += static_cast<std::int64_t>(feed(value));
      });
    }
    if (taken < n) {
      // A read failed. An out-of-range value is stored as its bound and is a value of its
      // own; a read that finds garbage stores 0 and one that finds the end stores nothing,
      // which leaves the 0 every slot starts with. Either way all values from here on are 0.
      if (input.failure().status == ReadStatus::out_of_range) {
        matches += static_cast<std::int64_t>(s.feed(input.failure().value));
        ++taken;
      }
      const std::int64_t zeros = n - taken;
      zero |= zeros > 0;
      matches += s.feed_run(0, zeros);
    }
  }
  return tally(n, zero, matches);
}

}  // namespace staircase
