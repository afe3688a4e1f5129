// The count: how many values there are, less one when any of them is 0 (the zero rule), less
// one for every match of the staircase scan.
#pragma once

#include <cstdint>
#include <span>

#include "staircase/api.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {

// The count over values held in memory, n = values.size().
// Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count(std::span<const std::int64_t> values);
// The same with the scan chosen (Staircase::use_scan): throws std::invalid_argument for a scan
// that does not run here.
[[nodiscard]] STAIRCASE_API std::int64_t count(std::span<const std::int64_t> values, Scan scan);

// The count over a whole input: a count n, then n values, read as `std::cin >> n` and
// `std::cin >> value` would read them. Where the count cannot be read it is 0. Once a read has
// failed (input ended, garbage, a number out of range), every value still to come is 0; they
// are accounted for in constant time, however large n is. Reads no further than the n-th
// value. Throws std::bad_alloc when memory runs out.
[[nodiscard]] STAIRCASE_API std::int64_t count_input(Reader& input);
// The same with the scan chosen (Staircase::use_scan): throws std::invalid_argument for a scan
// that does not run here, before anything is read.
[[nodiscard]] STAIRCASE_API std::int64_t count_input(Reader& input, Scan scan);

}  // namespace v3
}  // namespace staircase
