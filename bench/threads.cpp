// count_text on 1, 2, 4, 8 threads and one a core, against count_input on one, over a text of
// wide values held in memory; beside each, the floor of memory: the same threads summing every
// byte of the text. Runs are interleaved round by round; the table gives each one's fastest and
// median time, and its speed-up over count_text on one thread.
//
//   staircase-bench-threads [--values N] [--runs N] [--threads 1,2,4,8,0]
// where thread count 0 means one a core.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shapes.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"

namespace {

// Takes the text after the colon and the space that follows it on the first "model name" line;
// where the file cannot be opened or holds no such line, the loop ends and the answer is
// "unknown".
std::string processor_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// Every byte of the text summed on `threads` threads: what reading it from memory costs.
std::uint64_t sum_bytes(std::string_view text, unsigned threads) {
  std::vector<std::uint64_t> sums(threads);
  std::vector<std::thread> started;
  // Part i runs from size * i / threads up to where part i + 1 starts, so the parts cover the text
  // without gap or overlap: 10 bytes on 4 threads split at 0, 2, 5, 7 and 10. `threads` must be at
  // least 1.
  const auto sum_part = [&](unsigned i) {
    const std::size_t from = text.size() * i / threads;
    const std::size_t to = text.size() * (i + 1) / threads;
    std::uint64_t sum = 0;
    for (std::size_t at = from; at < to; ++at) sum += static_cast<unsigned char>(text[at]);
    // Stored once, after the loop, so that the threads do not keep writing to neighbouring
    // elements of `sums` while they add.
    sums[i] = sum;
  };
  // The calling thread sums part 0 itself, so only threads - 1 are started; all are joined before
  // `sums` is read.
  for (unsigned i = 1; i < threads; ++i) started.emplace_back(sum_part, i);
  sum_part(0);
  for (std::thread& thread : started) thread.join();
  std::uint64_t total = 0;
  for (const std::uint64_t sum : sums) total += sum;
  return total;
}

struct Run {
  std::string name;
  unsigned threads;  // for the speed-up; 0 for count_input
  std::function<std::int64_t()> count;
  std::vector<double> seconds;
};

// `seconds` must not be empty, here and in median().
double fastest(const std::vector<double>& seconds) {
  return *std::min_element(seconds.begin(), seconds.end());
}

// Takes a copy, because sorting would reorder the caller's times. For an even number of times it
// gives the upper of the middle two: of 4, the third smallest.
double median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t values = 10'000'000;
  int runs = 11;
  std::vector<unsigned> thread_counts = {1, 2, 4, 8, 0};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--values") == 0) {
      values = std::strtoll(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      // At least one timed run, since fastest() and median() need a time to work on.
      runs = std::max(1, static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      thread_counts.clear();
      for (const char* at = argv[i + 1]; *at != 0;) {
        char* end = nullptr;
        thread_counts.push_back(static_cast<unsigned>(std::strtoul(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
      }
    } else {
      (void)std::fprintf(
          stderr, "usage: staircase-bench-threads [--values N] [--runs N] [--threads LIST]\n");
      return 2;
    }
  }
  // hardware_concurrency() may return 0 when the number is unknown, and sum_bytes() divides by
  // this value.
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::string text = staircase::bench::input_text(staircase::bench::Shape::wide, values, 1);

  std::vector<Run> counts;
  counts.push_back({"count_input",
                    0,
                    [&] {
                      staircase::Reader reader(text);
                      return staircase::count_input(reader);
                    },
                    {}});
  std::vector<Run> floors;
  for (const unsigned threads : thread_counts) {
    // count_text gets the 0 as given, while sum_bytes() needs the resolved number. The lambdas
    // copy these loop variables, which are gone by the time they run, and refer to `text`, which
    // outlives them.
    const unsigned meant = threads == 0 ? cores : threads;
    const std::string label = threads == 0 ? " (one a core)" : "";
    counts.push_back({"count_text, " + std::to_string(meant) + " threads" + label,
                      meant,
                      [&text, threads] { return staircase::count_text(text, threads); },
                      {}});
    floors.push_back({"sum of bytes, " + std::to_string(meant) + " threads" + label,
                      meant,
                      [&text, meant] { return static_cast<std::int64_t>(sum_bytes(text, meant)); },
                      {}});
  }

  constexpr std::int64_t kUnset = INT64_MIN;
  // The first count becomes the reference that every later one must equal, the warm-up round
  // included.
  std::int64_t answer = kUnset;
  for (int round = 0; round <= runs; ++round) {  // the first round warms up
    for (std::vector<Run>* group : {&counts, &floors}) {
      // Every other round backwards, so that no run always follows the same one.
      for (std::size_t k = 0; k < group->size(); ++k) {
        // With three runs the order is 0, 1, 2 in even rounds and 2, 1, 0 in odd ones.
        Run& run = (*group)[round % 2 == 0 ? k : group->size() - 1 - k];
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t got = run.count();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (round > 0) run.seconds.push_back(took.count());
        // The floors return sums of bytes, not counts, so they are left out of the comparison.
        if (group == &counts) {
          if (answer == kUnset) answer = got;
          if (got != answer) {
            (void)std::fprintf(stderr, "%s counted %lld, the others %lld\n", run.name.c_str(),
                               static_cast<long long>(got), static_cast<long long>(answer));
            return 1;
          }
        }
      }
    }
  }

  std::printf("processor: %s, %u cores; %lld wide values, %zu bytes, in memory; %d runs each\n\n",
              processor_model().c_str(), cores, static_cast<long long>(values), text.size(), runs);
  std::printf("| run | fastest ms | median ms | GB/s (fastest) | × count_text on 1 thread |\n");
  std::printf("|---|---|---|---|---|\n");
  // Stays 0 when no count_text run used one thread; the speed-up column and the closing line are
  // then left out.
  double one = 0;
  for (const Run& run : counts) {
    if (run.threads == 1 && one == 0) one = fastest(run.seconds);
  }
  // A base of 0 leaves the last column blank. The ratio is cut to four characters, not rounded:
  // 3.987654 prints as 3.98.
  const auto row = [&](const Run& run, double base) {
    const double best = fastest(run.seconds);
    std::printf("| %s | %.1f | %.1f | %.2f | %s |\n", run.name.c_str(), best * 1e3,
                median(run.seconds) * 1e3, static_cast<double>(text.size()) / best / 1e9,
                base > 0 ? std::to_string(base / best).substr(0, 4).c_str() : "");
  };
  for (const Run& run : counts) row(run, run.threads == 0 ? 0 : one);
  for (const Run& run : floors) row(run, 0);
  if (one > 0) {
    // Always found, as count_input is added unconditionally with thread count 0. A ratio above 1
    // means that count_text on one thread is the slower.
    const auto input =
        std::find_if(counts.begin(), counts.end(), [](const Run& run) { return run.threads == 0; });
    std::printf("\ncount_text on 1 thread takes %.3f × count_input (fastest runs)\n",
                one / fastest(input->seconds));
  }
  return 0;
}
