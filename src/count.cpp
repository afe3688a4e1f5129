#include "staircase/count.hpp"

#include <algorithm>

#include "detail/reader_inl.hpp"
#include "detail/scan/feeder.hpp"

namespace staircase {
namespace {

// The zero rule: the count starts at n, less one when any value is 0. The scan then takes off
// one a match; the two are independent, so their order does not matter. Nothing overflows:
// 0 <= matches < n whenever n > 0.
std::int64_t zero_rule(std::int64_t n, bool zero) { return zero ? n - 1 : n; }

// Whether any of `values` is 0. Out of line: few batches need it, and the sink that calls it
// stays small enough to inline into the reading loop.
[[gnu::noinline]] bool holds_zero(std::span<const std::int64_t> values) {
  return std::find(values.begin(), values.end(), 0) != values.end();
}

// Where the reader puts the values: each value or batch goes to the scan as it comes, and nothing
// is stored here.
// The counter notes on the way whether a 0 went by, for the zero rule.
struct Counter {
  detail::Feeder& feed;
  bool zero = false;
  std::int64_t matches = 0;

  void value(std::int64_t v) {
    zero |= v == 0;
    matches += static_cast<std::int64_t>(feed(v));
  }
  void values(std::span<const std::int64_t> vs) {
    const detail::Feeder::BatchShape shape = detail::Feeder::shape_of(vs);
    matches += feed(vs, shape);
    // The shape rules 0 out of most batches that lack it (all equal, or all of one sign in a
    // stretch away from 0), and once a 0 has been seen no batch needs looking at.
    if (!zero && shape.may_hold(0)) [[unlikely]] {
      zero = holds_zero(vs);
    }
  }
};

}  // namespace

// On a 64-byte boundary: its loops over the values (the look for a 0, the batches' shape) are
// short, and one that crossed a line of the instruction cache ran equal values 1.4 times as long
// (AMD EPYC, Zen 4 class).
__attribute__((aligned(64))) std::int64_t count(std::span<const std::int64_t> values) {
  return count(values, best_scan());
}

std::int64_t count(std::span<const std::int64_t> values, Scan scan) {
  Staircase s;
  s.use_scan(scan);
  const bool zero = std::find(values.begin(), values.end(), 0) != values.end();
  const std::int64_t matches = s.feed(values);
  return zero_rule(static_cast<std::int64_t>(values.size()), zero) - matches;
}

std::int64_t count_input(Reader& input) { return count_input(input, best_scan()); }

std::int64_t count_input(Reader& input, Scan scan) {
  Staircase s;
  s.use_scan(scan);
  const ReadResult first = input.next();
  const std::int64_t n = first.status == ReadStatus::end ? 0 : first.value;

  bool zero = false;
  std::int64_t matches = 0;
  std::int64_t taken = 0;  // values fed so far, 0 <= taken <= n; none when n <= 0
  {
    // The feeder writes the staircase back when this scope ends.
    detail::Feeder feed(s);
    Counter counter{feed};
    taken = detail::ReaderAccess::read_into(input, n, counter);
    zero = counter.zero;
    matches = counter.matches;
  }
  if (taken < n) {
    // A read of a value failed (the count itself, had it failed, would leave n at 0 or a bound
    // and the reader failed before any value). An out-of-range value is stored as its bound
    // and is a value of its own; a read that finds garbage stores 0 and one that finds the end
    // stores nothing, which leaves the 0 every slot starts with. Either way all values from
    // here on are 0.
    if (first.status == ReadStatus::ok && input.failure().status == ReadStatus::out_of_range) {
      matches += static_cast<std::int64_t>(s.feed(input.failure().value));
      ++taken;
    }
    const std::int64_t zeros = n - taken;
    zero |= zeros > 0;
    matches += s.feed_run(0, zeros);
  }
  return zero_rule(n, zero) - matches;
}

}  // namespace staircase
