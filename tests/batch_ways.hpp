// The scan as described, on the standard library's ordered set, and batches for every way the
// feeder can take them: the reference and the inputs of the scan's differential tests and its
// fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "edge_values.hpp"
#include "staircase/staircase.hpp"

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

using Way = Staircase::Feeder::Way;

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
  }
  return nullptr;
}
#pragma GCC diagnostic pop

// Whether kWays, the ways the tests force, holds every way once and nothing else.
constexpr bool forces_every_way_once() {
  for (unsigned v = 0; v <= std::numeric_limits<std::underlying_type_t<Way>>::max(); ++v) {
    const auto way = static_cast<Way>(v);
    const auto forced =
        std::count(std::begin(Staircase::Feeder::kWays), std::end(Staircase::Feeder::kWays), way);
    if (forced != (way_name(way) != nullptr ? 1 : 0)) return false;
  }
  return true;
}
static_assert(forces_every_way_once(), "kWays must hold each way of Feeder::Way once");

// The drawn values turned into a batch that `way` takes, of the same length: the first value
// repeated (all equal); a rising run with steps of 1 to 64 that starts at the first value when
// it is negative and ends there otherwise, so that it reaches both ends of the range (rising);
// each value moved into the aligned stretch of 64 that holds the first, keeping its place in a
// stretch (within_stretch). Other ways take the values as they are.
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
