// Independent models for tests and fuzz targets, built on the standard library's stream
// extraction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "brute_force.hpp"
#include "staircase/reader.hpp"

namespace staircase::test {

// One read by `std::istream >> long long`, as a ReadResult. The target starts at 42, which no
// failed read stores, so that a read that stored nothing can be told apart.
inline ReadResult stream_read(std::istringstream& in) {
  constexpr long long kUntouched = 42;
  long long value = kUntouched;
  in >> value;
  if (!in.fail()) return {value, ReadStatus::ok};
  if (value == kUntouched) return {0, ReadStatus::end};
  if (value == 0) return {0, ReadStatus::invalid};
  return {value, ReadStatus::out_of_range};
}

// Bytes the stream has taken, whatever its state.
inline std::uint64_t stream_position(std::istringstream& in) {
  const std::ios::iostate state = in.rdstate();
  in.clear();
  const auto position = static_cast<std::uint64_t>(in.tellg());
  in.setstate(state);
  return position;
}

// The described program: n, then n values into a store that starts all zero, counted from the
// definition of a match. Values after a failed read stay 0; every 0 after the first two of
// them directly follows a 0, so it is a match and adds as much to n as it takes off: leaving
// them out keeps huge counts cheap to model.
inline std::int64_t model_count(const std::string& text) {
  std::istringstream in(text);
  long long n = 0;
  in >> n;
  if (n <= 0) return n;
  std::vector<std::int64_t> values;
  while (static_cast<std::int64_t>(values.size()) < n) {
    long long value = 0;
    in >> value;
    values.push_back(value);
    if (in.fail()) break;
  }
  const std::int64_t zeros = n - static_cast<std::int64_t>(values.size());
  const std::int64_t modelled = std::min<std::int64_t>(zeros, 2);
  values.insert(values.end(), static_cast<std::size_t>(modelled), 0);
  return brute_force_count(values);
}

}  // namespace staircase::test
