// Batches for every way the feeder can take them: the inputs of the scan's differential tests
// and its fuzz target, against the scan on std::set (models/set_scan.hpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "models/set_scan.hpp"
#include "scanning/feeder_ways.hpp"
#include "staircase/staircase.hpp"
#include "support/edge_values.hpp"

namespace staircase::test {

using Way = detail::FeederWays::Way;

// The name of each way, and nullptr for a value that is none. A way added without a name here
// stops the build: the switch has no default, and a missing case is an error.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr const char* way_name(Way way) {
  switch (way) {
    case Way::chosen:
      return "chosen by shape";
    case Way::by_value:
      return "value by value";
    case Way::all_equal:
      return "all equal";
    case Way::rising:
      return "rising";
    case Way::within_stretch:
      return "within a stretch of 64";
    case Way::halves:
      return "in halves";
    case Way::window:
      return "against a window of the top";
    case Way::falling:
      return "falling";
  }
  return nullptr;
}
#pragma GCC diagnostic pop

// Whether kWays, the ways the tests force, holds every way once and nothing else.
constexpr bool forces_every_way_once() {
  for (unsigned v = 0; v <= std::numeric_limits<std::underlying_type_t<Way>>::max(); ++v) {
    const auto way = static_cast<Way>(v);
    const auto forced =
        std::count(std::begin(detail::FeederWays::kWays), std::end(detail::FeederWays::kWays), way);
    if (forced != (way_name(way) != nullptr ? 1 : 0)) return false;
  }
  return true;
}
static_assert(forces_every_way_once(), "kWays must hold each way of FeederWays::Way once");

// The way's name as a test's name takes it.
inline std::string way_identifier(Way way) {
  std::string name = way_name(way);
  for (char& c : name) {
    if ((c < 'a' || c > 'z') && (c < 'A' || c > 'Z') && (c < '0' || c > '9')) c = '_';
  }
  return name;
}

// The drawn values turned into a batch that `way` takes, of the same length: the first value
// repeated (all equal); a rising run with steps of 1 to 64 that starts at the first value when
// it is negative and ends there otherwise, so that it reaches both ends of the range (rising);
// each value moved into the aligned stretch of 64 that holds the first, keeping its place in a
// stretch (within_stretch); a falling run with steps of 1 to 64 that starts at the first value
// when it is positive and ends there otherwise (falling). Other ways take the values as they
// are.
inline std::vector<std::int64_t> batch_for(Way way, std::vector<std::int64_t> values) {
  if (values.empty()) return values;
  switch (way) {
    case Way::all_equal:
      std::fill(values.begin(), values.end(), values.front());
      break;
    case Way::rising: {
      const auto step = [](std::int64_t v) { return 1 + static_cast<std::int64_t>(v & 63); };
      std::vector<std::int64_t> rising(values.size());
      if (values.front() < 0) {
        rising.front() = values.front();
        for (std::size_t i = 1; i < values.size(); ++i) rising[i] = rising[i - 1] + step(values[i]);
      } else {
        rising.back() = values.front();
        for (std::size_t i = values.size() - 1; i-- > 0;)
          rising[i] = rising[i + 1] - step(values[i + 1]);
      }
      values = std::move(rising);
      break;
    }
    case Way::falling: {
      const auto step = [](std::int64_t v) { return 1 + static_cast<std::int64_t>(v & 63); };
      std::vector<std::int64_t> falling(values.size());
      if (values.front() > 0) {
        falling.front() = values.front();
        for (std::size_t i = 1; i < values.size(); ++i)
          falling[i] = falling[i - 1] - step(values[i]);
      } else {
        falling.back() = values.front();
        for (std::size_t i = values.size() - 1; i-- > 0;)
          falling[i] = falling[i + 1] + step(values[i + 1]);
      }
      values = std::move(falling);
      break;
    }
    case Way::within_stretch: {
      const std::int64_t low = values.front() & ~std::int64_t{63};
      for (std::int64_t& v : values) v = low | (v & 63);
      break;
    }
    default:
      break;
  }
  return values;
}

inline std::string describe_values(std::span<const std::int64_t> values) {
  std::string text;
  for (const std::int64_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return "{" + text + "}";
}

}  // namespace staircase::test

namespace staircase {
inline namespace v3 {
namespace detail {

// How GoogleTest prints a way among a test's parameters.
inline void PrintTo(FeederWays::Way way, std::ostream* out) { *out << test::way_name(way); }

}  // namespace detail
}  // namespace v3
}  // namespace staircase
