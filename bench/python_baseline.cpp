// The C++ side of bench/python_bench.py: times, in this process, count() over the int64 values
// of a raw file (native byte order, as numpy.ndarray.tofile writes them) or count_text() over
// the bytes of a text file, after one untimed call, and prints each run's nanoseconds and the
// result. Usage: staircase-bench-python-baseline values|text FILE THREADS RUNS
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/pieces.hpp"

namespace {

std::string read_file(const char* path) {
  std::string bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  std::vector<char> chunk(std::size_t{1} << 20);
  for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
    bytes.append(chunk.data(), got);
  }
  (void)std::fclose(file);
  return bytes;
}

template <class Count>
void time_runs(int runs, Count&& count) {
  std::int64_t result = count();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    result = count();
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  }
  std::printf("result %lld\n", static_cast<long long>(result));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    (void)std::fprintf(stderr, "usage: %s values|text FILE THREADS RUNS\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const auto threads = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  const auto runs = static_cast<int>(std::strtol(argv[4], nullptr, 10));
  const std::string bytes = read_file(argv[2]);
  if (mode == "values") {
    std::vector<std::int64_t> values(bytes.size() / sizeof(std::int64_t));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(std::int64_t));
    time_runs(runs, [&] {
      return threads == 1 ? staircase::count(values) : staircase::count(values, threads);
    });
  } else {
    time_runs(runs, [&] { return staircase::count_text(bytes, threads); });
  }
  return 0;
}
