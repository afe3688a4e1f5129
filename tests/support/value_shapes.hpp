// Random sequences made of runs of the shapes the scan takes short ways on: all equal, all 0,
// rising, within one stretch of 64 (around 0 and at both ends of the range), and mixed.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace staircase::test {

inline void append_shaped_run(std::mt19937_64& rng, std::vector<std::int64_t>& values) {
  const std::size_t length = 1 + static_cast<std::size_t>(rng() % 48);
  // A centre and a spread: equal values have spread 1.
  std::int64_t centre = 0;
  std::uint64_t spread = 1;
  if (rng() % 8 == 0) {  // rising by steps of 1 to 1000, from anywhere near 0 or an end
    static constexpr std::int64_t kStarts[] = {-5000, 0, INT64_MIN,
                                               INT64_MAX - std::int64_t{48} * 1000};
    std::int64_t value =
        kStarts[rng() % std::size(kStarts)] + static_cast<std::int64_t>(rng() % 100);
    for (std::size_t i = 0; i < length; ++i) {
      values.push_back(value);
      value += 1 + static_cast<std::int64_t>(rng() % 1000);
    }
    return;
  }
  switch (rng() % 7) {
    case 0:  // all equal, short numbers
      centre = static_cast<std::int64_t>(rng() % 2000) - 1000;
      break;
    case 1:  // all 0
      break;
    case 2:  // within 64 around 0
      centre = -32;
      spread = 64;
      break;
    case 3:  // within 64 at the bottom of the range
      centre = INT64_MIN;
      spread = 64;
      break;
    case 4:  // within 64 at the top of the range
      centre = INT64_MAX - 63;
      spread = 64;
      break;
    case 5:  // within 64 of a random place of up to 12 digits
      centre = static_cast<std::int64_t>(rng() % 1000000000000) - 500000000000;
      spread = 64;
      break;
    default:  // mixed: up to 16 digits, either sign
      spread = 0;
      break;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (spread == 0) {
      const std::uint64_t digits = 1 + rng() % 16;
      std::uint64_t limit = 1;
      for (std::uint64_t d = 0; d < digits; ++d) limit *= 10;
      const auto magnitude = static_cast<std::int64_t>(rng() % limit);
      values.push_back(rng() % 2 == 0 ? magnitude : -magnitude);
    } else {
      values.push_back(centre + static_cast<std::int64_t>(rng() % spread));
    }
  }
}

// About `length` values (it may be a run longer).
inline std::vector<std::int64_t> shaped_values(std::mt19937_64& rng, std::size_t length) {
  std::vector<std::int64_t> values;
  while (values.size() < length) append_shaped_run(rng, values);
  return values;
}

}  // namespace staircase::test
