// Every kernel and scan this processor runs, each pair forced, on whole inputs read from files
// into memory: the count of each input timed in interleaved rounds, the median of each pair and
// its ratio to the library's own choice (best_kernel() and best_scan()). Tells whether the
// dispatch picks the fastest here, shape by shape. Usage: staircase-bench-choices [--rounds N]
// FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace {

struct Choice {
  staircase::Kernel kernel;
  staircase::Scan scan;
  std::vector<double> seconds;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The count of `text` with the pair chosen, and how long it took.
double time_count(const std::string& text, const Choice& choice, std::int64_t& result) {
  const auto start = std::chrono::steady_clock::now();
  staircase::Reader reader(text);
  reader.use_kernel(choice.kernel);
  result = staircase::count_input(reader, choice.scan);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--rounds") == 0) {
    rounds = static_cast<int>(std::clamp(std::strtol(argv[arg + 1], nullptr, 10), 1L, 1000L));
    arg += 2;
  }
  if (arg >= argc) {
    (void)std::fprintf(stderr, "usage: %s [--rounds N] FILE...\n", argv[0]);
    return 2;
  }
  std::printf(
      "| input | kernel | scan | median ms | x the library's choice |\n|---|---|---|---|---|\n");
  for (; arg < argc; ++arg) {
    const std::string text = whole_file(argv[arg]);
    std::vector<Choice> choices;
    for (const staircase::Kernel kernel : staircase::supported_kernels()) {
      for (const staircase::Scan scan : staircase::supported_scans()) {
        choices.push_back({kernel, scan, {}});
      }
    }
    std::int64_t expected = 0;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
      for (Choice& choice : choices) {
        std::int64_t result = 0;
        const double seconds = time_count(text, choice, result);
        if (round == 0 && &choice == &choices.front()) expected = result;
        if (result != expected) {
          (void)std::fprintf(stderr, "%s: the counts differ\n", argv[arg]);
          return 1;
        }
        if (round > 0) choice.seconds.push_back(seconds);
      }
    }
    double chosen = 0;
    for (const Choice& choice : choices) {
      if (choice.kernel == staircase::best_kernel() && choice.scan == staircase::best_scan()) {
        chosen = median(choice.seconds);
      }
    }
    const char* name = std::strrchr(argv[arg], '/');
    for (const Choice& choice : choices) {
      const double m = median(choice.seconds);
      std::printf("| %s | %s | %s | %.2f | %.2f |\n", name != nullptr ? name + 1 : argv[arg],
                  staircase::kernel_name(choice.kernel), staircase::scan_name(choice.scan),
                  m * 1000, m / chosen);
    }
  }
  return 0;
}
