// Independent models for tests and fuzz targets, built on the standard library's stream
// extraction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "models/brute_force.hpp"
#include "models/set_scan.hpp"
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

// What the stream reads from a whole text: every value, then the read that stops it, and where.
struct StreamReads {
  std::vector<std::int64_t> values;
  ReadResult stop;
  std::uint64_t position;
};

inline StreamReads stream_reads(const std::string& text) {
  std::istringstream oracle(text);
  StreamReads reads{{}, {0, ReadStatus::ok}, 0};
  for (;;) {
    reads.stop = stream_read(oracle);
    if (reads.stop.status != ReadStatus::ok) break;
    reads.values.push_back(reads.stop.value);
  }
  reads.position = stream_position(oracle);
  return reads;
}

// Reads all of the input through `reader` with read(), `batch` values at a time, as the stream
// read it (`expected`): the same values, then the same failure, with the same bytes consumed.
// Returns what differs first, or "" when nothing does.
inline std::string bulk_mismatch(Reader& reader, const StreamReads& expected, std::size_t batch) {
  std::vector<std::int64_t> got;
  std::vector<std::int64_t> values(batch);
  for (;;) {
    const std::size_t count = reader.read(values);
    got.insert(got.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
    if (count < values.size()) break;
  }
  for (std::size_t i = 0; i < got.size() || i < expected.values.size(); ++i) {
    if (i >= got.size()) return "value " + std::to_string(i) + " missing";
    if (i >= expected.values.size()) return "value " + std::to_string(i) + " is extra";
    if (got[i] != expected.values[i]) {
      return "value " + std::to_string(i) + " is " + std::to_string(got[i]) + ", not " +
             std::to_string(expected.values[i]);
    }
  }
  const ReadResult stop = reader.failure();
  if (stop.status != expected.stop.status) return "the stop differs in its status";
  if (stop.status != ReadStatus::end && stop.value != expected.stop.value) {
    return "the stop differs in its value";
  }
  if (reader.consumed() != expected.position) {
    return "consumed " + std::to_string(reader.consumed()) + " bytes, not " +
           std::to_string(expected.position);
  }
  return "";
}

inline std::string bulk_mismatch(Reader& reader, const std::string& text, std::size_t batch) {
  return bulk_mismatch(reader, stream_reads(text), batch);
}

// The described program's values: n, then n values into a store that starts all zero. Values
// after a failed read stay 0; every 0 after the first two of them directly follows a 0, so it is
// a match and adds as much to n as it takes off: leaving them out keeps huge counts cheap to
// model. Where n is 0 or less, none, and `n` says so.
inline std::vector<std::int64_t> model_values(const std::string& text, long long& n) {
  std::istringstream in(text);
  n = 0;
  in >> n;
  std::vector<std::int64_t> values;
  if (n <= 0) return values;
  while (static_cast<std::int64_t>(values.size()) < n) {
    long long value = 0;
    in >> value;
    values.push_back(value);
    if (in.fail()) break;
  }
  const std::int64_t zeros = n - static_cast<std::int64_t>(values.size());
  const std::int64_t modelled = std::min<std::int64_t>(zeros, 2);
  values.insert(values.end(), static_cast<std::size_t>(modelled), 0);
  return values;
}

// The described program, counted from the definition of a match.
inline std::int64_t model_count(const std::string& text) {
  long long n = 0;
  const std::vector<std::int64_t> values = model_values(text, n);
  return n <= 0 ? n : brute_force_count(values);
}

// The same, the matches found by the scan as described on an ordered set: for long texts.
inline std::int64_t set_model_count(const std::string& text) {
  long long n = 0;
  const std::vector<std::int64_t> values = model_values(text, n);
  if (n <= 0) return n;
  SetScan scan;
  const std::int64_t matches = scan.feed(values);
  const bool zero = std::find(values.begin(), values.end(), 0) != values.end();
  return static_cast<std::int64_t>(values.size()) - static_cast<std::int64_t>(zero) - matches;
}

}  // namespace staircase::test
