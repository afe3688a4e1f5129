// Writes a seeded benchmark input to standard output: a count, then that many values, one a
// line, of one of the shapes of shapes.hpp. Usage: staircase-bench-generate SHAPE COUNT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shapes.hpp"

namespace {

int usage(const char* program) {
  (void)std::fprintf(
      stderr,
      "usage: %s wide|small|mixed|rising|equal|ones|falling|sawtooth|thousand COUNT [SEED]\n",
      program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage(argv[0]);
  const auto shape = staircase::bench::shape_named(argv[1]);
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
  staircase::bench::write_input(*shape, count, seed, [&](std::string_view line) {
    out.insert(out.end(), line.begin(), line.end());
    if (out.size() > (1 << 20) - 32) flush();
  });
  flush();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
