// Uses each part of the installed library once and prints what it found.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

int main() {
  const std::vector<std::int64_t> values = {1, 2, 1, 0, 1};
  staircase::Reader reader("5 1 2 1 0 1");
  staircase::Staircase s;
  int matches = 0;
  for (const std::int64_t value : values) matches += s.feed(value) ? 1 : 0;
  std::printf("%lld %lld %d\n", static_cast<long long>(staircase::count(values)),
              static_cast<long long>(staircase::count_input(reader)), matches);
  return 0;
}
