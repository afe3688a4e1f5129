// The staircase scan alone, each batch way forced, against the scan on std::set. The first byte
// picks the way, the second how values are made of the rest (a byte an edge value, or eight
// bytes a raw value), the third how many of them are fed one at a time before the rest goes in
// as one batch that the way takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "scanning/feeder_ways.hpp"
#include "staircase/staircase.hpp"
#include "support/batch_ways.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using staircase::Staircase;
  namespace test = staircase::test;
  if (size < 3) return 0;
  const auto& ways = staircase::detail::FeederWays::kWays;
  const test::Way way = ways[data[0] % std::size(ways)];
  if (!staircase::detail::FeederWays::offered(way)) return 0;  // not on this processor
  const bool raw = (data[1] & 1) != 0;
  const std::uint8_t before = data[2];
  data += 3;
  size -= 3;

  std::vector<std::int64_t> values;
  if (raw) {
    for (; size >= 8; data += 8, size -= 8) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, data, 8);
      values.push_back(static_cast<std::int64_t>(bits));
    }
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      values.push_back(test::kEdgeValues[data[i] % std::size(test::kEdgeValues)]);
    }
  }
  const std::size_t one_at_a_time = values.empty() ? 0 : before % (values.size() + 1);

  Staircase s;
  test::SetScan reference;
  for (std::size_t i = 0; i < one_at_a_time; ++i) {
    if (s.feed(values[i]) != reference.feed(values[i])) std::abort();
  }
  const std::vector<std::int64_t> batch = test::batch_for(
      way, std::vector<std::int64_t>(values.begin() + static_cast<std::ptrdiff_t>(one_at_a_time),
                                     values.end()));
  if (!batch.empty()) {
    std::int64_t matches = 0;
    {
      staircase::detail::Feeder feed(s);
      matches = staircase::detail::FeederWays::feed_as(feed, way, batch);
    }
    if (matches != reference.feed(batch)) std::abort();
  }
  if (s.elements() != reference.elements()) std::abort();
  return 0;
}
