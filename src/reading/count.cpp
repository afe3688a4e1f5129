#include "staircase/count.hpp"

#include <algorithm>

#include "reading/reader_inl.hpp"
#include "reading/stream_rules.hpp"
#include "scanning/feeder.hpp"

namespace staircase {
inline namespace v3 {
using detail::zero_rule;

bool detail::holds_zero(std::span<const std::int64_t> values) noexcept {
  return std::find(values.begin(), values.end(), 0) != values.end();
}

std::int64_t count(std::span<const std::int64_t> values) { return count(values, best_scan()); }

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
  const std::int64_t n = detail::count_of(first);

  bool zero = false;
  std::int64_t matches = 0;
  std::int64_t taken = 0;  // values fed so far, 0 <= taken <= n; none when n <= 0
  {
    // The feeder writes the staircase back when this scope ends.
    detail::Feeder feed(s);
    detail::ScanSink<false> sink{feed};
    taken = detail::ReaderAccess::read_into(input, n, sink);
    zero = sink.zero;
    matches = sink.matches;
  }
  if (taken < n) {
    // A read failed: the count's own (which leaves n at 0 or a bound, and the reader failed
    // before any value: every value is 0), or a value's.
    const ReadResult failure =
        first.status == ReadStatus::ok ? input.failure() : ReadResult{0, ReadStatus::end};
    const detail::AfterFailure after = detail::after_failure(failure, n - taken);
    if (after.has_value) {
      zero |= after.value == 0;
      matches += static_cast<std::int64_t>(s.feed(after.value));
    }
    zero |= after.zeros > 0;
    matches += s.feed_run(0, after.zeros);
  }
  return zero_rule(n, zero) - matches;
}

}  // namespace v3
}  // namespace staircase
