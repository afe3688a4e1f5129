// The count: how many values there are, less one when any of them is 0 (the zero rule), less
// one for every match of the staircase scan. Over values in memory, over a stream, over a whole
// input text, on one thread or many.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "staircase/api.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {

// How many threads a count may run on: 0 for as many as the CPUs this process may run on (the
// calling thread's affinity, so that `taskset` and cgroups' CPU sets are heeded). Made from any
// integer but a bool, so that a flag passed by mistake does not compile; a negative number or one
// beyond `unsigned` throws std::invalid_argument.
class Threads {
 public:
  template <std::integral T>
  requires(!std::same_as<std::remove_cv_t<T>, bool>) constexpr Threads(
      T threads)  // NOLINT(google-explicit-constructor): `count(v, 4)` reads well
      : threads_(checked(threads)) {}
  Threads(bool) = delete;

  // As many as the CPUs this process may run on.
  [[nodiscard]] static constexpr Threads all() { return {0U}; }
  [[nodiscard]] constexpr unsigned get() const noexcept { return threads_; }

 private:
  template <class T>
  static constexpr unsigned checked(T threads) {
    if (!std::in_range<unsigned>(threads)) {
      throw std::invalid_argument("staircase::Threads: not a number of threads");
    }
    return static_cast<unsigned>(threads);
  }
  unsigned threads_;
};

namespace detail {

// Values held as any 64-bit signed integer type (std::int64_t, long, long long): one
// representation, read by the library as std::int64_t.
template <class T>
concept Int64Like = std::signed_integral<T> && sizeof(T) == sizeof(std::int64_t);

template <class R>
concept Int64Range =
    std::ranges::contiguous_range<const R&> && std::ranges::sized_range<const R&> &&
    Int64Like<std::remove_cv_t<std::ranges::range_value_t<const R&>>> &&
    !std::same_as<std::remove_cvref_t<R>, std::span<const std::int64_t>>;

template <Int64Range R>
std::span<const std::int64_t> int64_span(const R& values) noexcept {
  const auto* data = std::ranges::data(values);
  // long and long long share std::int64_t's size, alignment and representation; the library
  // reads them in code compiled apart from the caller's.
  return {reinterpret_cast<const std::int64_t*>(data), std::ranges::size(values)};
}

}  // namespace detail

// The count over values held in memory, n = values.size().
// Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count(std::span<const std::int64_t> values);
// The same with the scan chosen (Staircase::use_scan): throws std::invalid_argument for a scan
// that does not run here.
[[nodiscard]] STAIRCASE_API std::int64_t count(std::span<const std::int64_t> values, Scan scan);
// The same, the values cut into blocks summarised on up to `threads` threads at once, the
// calling thread among them, and counted from the blocks' summaries (pieces.hpp). No call
// starts more threads than the CPUs this process may run on, or than it has blocks; inputs too
// small to gain from threads are counted on the calling thread. When a block throws, the others
// stop early and the exception of the first block in order is rethrown.
[[nodiscard]] STAIRCASE_API std::int64_t count(std::span<const std::int64_t> values,
                                               Threads threads);

// The same over any contiguous range of a 64-bit signed integer type: std::vector<long long>,
// std::span<const long>, a std::array of std::int64_t.
template <detail::Int64Range R>
[[nodiscard]] std::int64_t count(const R& values) {
  return count(detail::int64_span(values));
}
template <detail::Int64Range R>
[[nodiscard]] std::int64_t count(const R& values, Scan scan) {
  return count(detail::int64_span(values), scan);
}
template <detail::Int64Range R>
[[nodiscard]] std::int64_t count(const R& values, Threads threads) {
  return count(detail::int64_span(values), threads);
}

// The count over a whole input: a count n, then n values, read as `std::cin >> n` and
// `std::cin >> value` would read them. Where the count cannot be read it is 0. Once a read has
// failed (input ended, garbage, a number out of range), every value still to come is 0; they
// are accounted for in constant time, however large n is. Reads no further than the n-th
// value. Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count_input(Reader& input);
// The same with the scan chosen (Staircase::use_scan): throws std::invalid_argument for a scan
// that does not run here, before anything is read.
[[nodiscard]] STAIRCASE_API std::int64_t count_input(Reader& input, Scan scan);

// The count over a whole input held in memory, exactly as count_input() gives it for a Reader
// over `text`. The text is cut at white space into blocks (TextBlocks, text_pieces.hpp) read on
// up to `threads` threads at once, as count(values, threads) runs them, and counted from the
// blocks' summaries; on one thread, or where the text is too small to gain from threads, it is
// count_input() itself. Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count_text(std::string_view text, Threads threads);

}  // namespace v3
}  // namespace staircase
