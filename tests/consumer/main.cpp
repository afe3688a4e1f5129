// Uses each part of the installed library once and prints what it found.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

// The one header that brings the whole library.
#include "staircase.hpp"

int main() {
  const std::vector<std::int64_t> values = {1, 2, 1, 0, 1};
  staircase::Reader reader("5 1 2 1 0 1");
  staircase::Staircase s;
  int matches = 0;
  for (const std::int64_t value : values) matches += s.feed(value) ? 1 : 0;
  // Two pieces joined, through their bytes.
  const std::span<const std::int64_t> all(values);
  const staircase::Piece joined = staircase::join(
      staircase::summarize(all.first(2)),
      staircase::Piece::from_bytes(staircase::summarize(all.subspan(2)).to_bytes()));
  // The opt-in sink header, and the library's version against the headers'.
  staircase::Reader again("1 2 1 0 1");
  std::int64_t sum = 0;
  const std::int64_t read = again.read_each(5, [&](std::int64_t value) { sum += value; });
  const bool same_version = std::strcmp(staircase::version(), STAIRCASE_VERSION_STRING) == 0;
  std::printf("%lld %lld %d %lld %lld %lld %s\n", static_cast<long long>(staircase::count(values)),
              static_cast<long long>(staircase::count_input(reader)), matches,
              static_cast<long long>(joined.count()), static_cast<long long>(read),
              static_cast<long long>(sum), same_version ? "same-version" : "other-version");
  return 0;
}
