// Writes a seeded benchmark input to standard output: a count, then that many values, one a
// line. Usage: staircase-bench-generate SHAPE COUNT [SEED]
//   wide    uniform over the whole signed 64-bit range (about 20 bytes a value)
//   small   0 to 9
//   mixed   1 to 18 digits, random sign
//   rising  strictly increasing: the staircase grows to COUNT
//   equal   one value repeated
//   ones    the value 1 repeated: the shortest tokens
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

std::int64_t mixed_value(std::mt19937_64& rng) {
  static constexpr std::int64_t kPow10[] = {1,
                                            10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000,
                                            100000000000000000,
                                            1000000000000000000};
  const unsigned digits = 1 + static_cast<unsigned>(rng() % 18);
  const std::int64_t low = digits == 1 ? 0 : kPow10[digits - 1];
  const std::int64_t span = kPow10[digits] - low;
  const std::int64_t value =
      low + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span));
  return rng() % 2 == 0 ? value : -value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fprintf(stderr, "usage: %s wide|small|mixed|rising|equal|ones COUNT [SEED]\n",
                       argv[0]);
    return 2;
  }
  const std::string_view shape = argv[1];
  const long long count = std::strtoll(argv[2], nullptr, 10);
  std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);

  std::vector<char> out;
  out.reserve(1 << 20);
  bool written = true;
  auto flush = [&] {
    written &= std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    out.clear();
  };
  auto put = [&](std::int64_t value) {
    char digits[32];
    char* const end = std::to_chars(digits, digits + 24, value).ptr;
    *end = '\n';
    out.insert(out.end(), digits, end + 1);
    if (out.size() > (1 << 20) - 32) flush();
  };
  put(count);
  const std::int64_t rising_start = -count / 2;
  for (long long i = 0; i < count; ++i) {
    if (shape == "wide") {
      put(static_cast<std::int64_t>(rng()));
    } else if (shape == "small") {
      put(static_cast<std::int64_t>(rng() % 10));
    } else if (shape == "mixed") {
      put(mixed_value(rng));
    } else if (shape == "rising") {
      put(rising_start + i * 3);
    } else if (shape == "equal") {
      put(424242);
    } else if (shape == "ones") {
      put(1);
    } else {
      (void)std::fprintf(stderr, "unknown shape: %s\n", argv[1]);
      return 2;
    }
  }
  flush();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
