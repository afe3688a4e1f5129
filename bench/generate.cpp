// Writes a seeded benchmark input to standard output: a count, then that many values, one a
// line, of one of the shapes of shapes.hpp, or `repeats`: small values with repeats, -500 to 500,
// as staircase-bench-threads makes them. Usage: staircase-bench-generate SHAPE COUNT [SEED]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "shapes.hpp"

namespace {

int usage(const char* program) {
  (void)std::fprintf(
      stderr,
      "usage: %s wide|small|mixed|rising|equal|ones|falling|sawtooth|repeats COUNT [SEED]\n",
      program);
  return 2;
}

}  // namespace

// Small values with repeats: -500 to 500, from `seed`.
template <class Put>
void write_repeats(std::int64_t count, std::uint64_t seed, Put&& put) {
  char line[24];
  const auto put_line = [&](std::int64_t value) {
    char* const end = std::to_chars(line, line + 23, value).ptr;
    *end = '\n';
    put(std::string_view(line, static_cast<std::size_t>(end + 1 - line)));
  };
  put_line(count);
  std::mt19937_64 rng(seed);
  for (std::int64_t i = 0; i < count; ++i) put_line(static_cast<std::int64_t>(rng() % 1001) - 500);
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage(argv[0]);
  const bool repeats = std::string_view(argv[1]) == "repeats";
  const std::optional<staircase::bench::Shape> shape =
      repeats ? staircase::bench::Shape{} : staircase::bench::shape_named(argv[1]);
  char* count_end = nullptr;
  const long long count = std::strtoll(argv[2], &count_end, 10);
  if (!shape || *count_end != '\0' || count < 0) return usage(argv[0]);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;

  std::vector<char> out;
  out.reserve(1 << 20);
  bool written = true;
  const auto flush = [&] {
    written &= std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    out.clear();
  };
  const auto put = [&](std::string_view line) {
    out.insert(out.end(), line.begin(), line.end());
    if (out.size() > (1 << 20) - 32) flush();
  };
  if (repeats) {
    write_repeats(count, seed, put);
  } else {
    staircase::bench::write_input(*shape, count, seed, put);
  }
  flush();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
