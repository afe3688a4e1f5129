// The rules of the input stream, in one place for count_input and for the pieces of a text:
// the zero rule, the sink that takes values from a Reader into the scan, and what follows a
// failed read. Not installed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scanning/feeder.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// The zero rule: the count starts at n, less one when any value is 0. The scan then takes off
// one a match; the two are independent, so their order does not matter. Nothing overflows:
// 0 <= matches < n whenever n > 0.
inline std::int64_t zero_rule(std::int64_t n, bool zero) noexcept { return zero ? n - 1 : n; }

// Whether any of `values` is 0. Out of line: few batches need it, and the sinks that call it
// stay small enough to inline into the reading loop. Hidden, so that it binds where it is
// defined: the reading loops then know which registers it leaves alone. A call the dynamic
// linker could bind elsewhere (the static library is compiled position-independent with default
// visibility) costs each call site a vzeroupper and registers loaded again (docs/performance.md
// and docs/experiments.md have the measurements).
[[gnu::noinline, gnu::visibility("hidden")]] bool holds_zero(
    std::span<const std::int64_t> values) noexcept;

// Where a reader puts its values: each value or batch to the scan as it comes, a note of
// whether a 0 went by (for the zero rule), and, when `kMinima`, the prefix minima on the side
// (a batch can only hold new minima when the staircase's bottom, the minimum so far, fell).
template <bool kMinima>
struct ScanSink {
  Feeder& feed;
  std::vector<std::int64_t>* minima = nullptr;  // kMinima only
  std::int64_t minimum = INT64_MAX;             // kMinima only: the last of `minima`
  bool zero = false;
  std::int64_t matches = 0;

  void value(std::int64_t v) {
    zero |= v == 0;
    matches += static_cast<std::int64_t>(feed(v));
    if constexpr (kMinima) {
      if (v < minimum) [[unlikely]] {
        new_minimum(v);
      }
    }
  }
  void values(std::span<const std::int64_t> vs) {
    const Feeder::BatchShape shape = Feeder::shape_of(vs);
    matches += feed(vs, shape);
    // The shape rules 0 out of most batches that lack it (all equal, or all of one sign in a
    // stretch away from 0), and once a 0 has been seen no batch needs looking at.
    if (!zero && shape.may_hold(0)) [[unlikely]] {
      zero = holds_zero(vs);
    }
    if constexpr (kMinima) {
      if (feed.smallest() < minimum) [[unlikely]] {
        new_minima(vs);
      }
    }
  }

  void new_minimum(std::int64_t v) {
    minima->push_back(v);
    minimum = v;
  }
  [[gnu::noinline]] void new_minima(std::span<const std::int64_t> vs) {
    for (const std::int64_t v : vs) {
      if (v < minimum) new_minimum(v);
    }
  }
};

// What a stream holds after a read that failed with `missing` values still to come (missing
// >= 1): a number out of range is stored as its bound, a value of its own; garbage stores 0
// and the end stores nothing, which leaves the 0 every value starts with. Every later value is
// 0: `value` (when `has_value`) and then `zeros` zeros.
struct AfterFailure {
  bool has_value;
  std::int64_t value;
  std::int64_t zeros;
};

inline AfterFailure after_failure(ReadResult failure, std::int64_t missing) noexcept {
  if (failure.status == ReadStatus::out_of_range) return {true, failure.value, missing - 1};
  return {false, 0, missing};
}

// The count n a stream's first read gives: 0 when it found nothing, the value otherwise (0
// for garbage, the bound out of range; either then fails every read after it).
inline std::int64_t count_of(ReadResult first) noexcept {
  return first.status == ReadStatus::end ? 0 : first.value;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
