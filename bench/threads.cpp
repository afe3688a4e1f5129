// The counts in pieces over threads, on every shape: count_text(text, t) against itself on one
// thread, and count(values, t) against count(values) on one, for each thread count, with
// count_input over the same text beside count_text on one thread; then the peak memory of one
// call at each, and a summary of the ratios, one row a shape. Runs are interleaved round by round
// (every other round backwards); the tables give each one's fastest and median time and its
// speed-up over one thread. The memory table runs each call once in a child process of its own,
// forked once the input is made, and reads the child's peak resident memory after resetting it
// (Linux's clear_refs): the call's own peak beside the whole process's.
//
//   staircase-bench-threads [--values N] [--runs N] [--threads 1,2,4,8] [--shapes wide,small]
// The thread counts default to 1, 2, 4, 8, 11 and 15, those above the CPUs this process may
// run on left out, and all of those CPUs; the shapes to every shape of bench/shapes.hpp and
// `repeats` (-500 to 500).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shapes.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"
#include "staircase/reader.hpp"

namespace {

// The processor's name, family and model, from the first processor of /proc/cpuinfo.
std::string processor_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string name = "unknown";
  std::string family;
  std::string model;
  while (std::getline(cpuinfo, line) && !line.empty()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string value = line.substr(std::min(colon + 2, line.size()));
    if (line.rfind("model name", 0) == 0) name = value;
    if (line.rfind("cpu family", 0) == 0) family = value;
    if (line.rfind("model\t", 0) == 0) model = value;
  }
  return name + (family.empty() ? "" : ", family " + family + " model " + model);
}

unsigned cpus_allowed() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1U, std::thread::hardware_concurrency());
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  std::string five;
  std::string fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A shape's input: the values, and the text the program would read.
struct Input {
  std::string name;
  std::vector<std::int64_t> values;
  std::string text;
};

Input make_input(std::string_view name, std::int64_t count) {
  Input input{std::string(name), {}, {}};
  input.values.reserve(static_cast<std::size_t>(count));
  if (name == "repeats") {
    // Small random values with repeats: -500 to 500.
    std::mt19937_64 rng(1);
    for (std::int64_t i = 0; i < count; ++i) {
      input.values.push_back(static_cast<std::int64_t>(rng() % 1001) - 500);
    }
  } else {
    staircase::bench::ShapeValues values(*staircase::bench::shape_named(name), count, 1);
    for (std::int64_t i = 0; i < count; ++i) input.values.push_back(values.next());
  }
  input.text = std::to_string(count) + "\n";
  for (const std::int64_t v : input.values) input.text += std::to_string(v) + "\n";
  return input;
}

enum class Call : std::uint8_t { text, values, input };

const char* call_name(Call call) {
  switch (call) {
    case Call::text:
      return "count_text";
    case Call::values:
      return "count(values)";
    case Call::input:
      return "count_input";
  }
  return "";
}

struct Run {
  Call call;
  unsigned threads;
  std::vector<double> seconds;
};

std::int64_t run_once(const Input& input, const Run& run) {
  switch (run.call) {
    case Call::text:
      return staircase::count_text(input.text, run.threads);
    case Call::values:
      return staircase::count(input.values, run.threads);
    case Call::input: {
      staircase::Reader reader(input.text);
      return staircase::count_input(reader);
    }
  }
  return 0;
}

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

// A field of /proc/self/status, in KiB.
std::int64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, length, field) == 0)
      return std::strtoll(line.c_str() + length, nullptr, 10);
  }
  return -1;
}

struct Peak {
  std::int64_t process_kib;
  std::int64_t call_kib;
};

// One call in a child process: its peak resident memory, and how far the call took it above
// where it started.
std::optional<Peak> peak_of(const Input& input, const Run& run) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(fds[0]);
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";  // resets the peak to what is resident now
    }
    const std::int64_t before = status_kib("VmRSS:");
    volatile std::int64_t sink = run_once(input, run);
    (void)sink;
    const Peak peak{status_kib("VmHWM:"), status_kib("VmHWM:") - before};
    (void)!write(fds[1], &peak, sizeof peak);
    _exit(0);
  }
  close(fds[1]);
  Peak peak{};
  const bool got = read(fds[0], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got) return std::nullopt;
  return peak;
}

// The fastest run of `call` on `threads`, 0 where there is none.
double fastest_of(const std::vector<Run>& all, Call call, unsigned threads) {
  for (const Run& run : all) {
    if (run.call == call && run.threads == threads) return fastest(run.seconds);
  }
  return 0;
}

// One shape's ratios: count_text on one thread over count_input, then each call's speed-up
// over one thread at each thread count.
std::string summary_row(const std::string& shape, const std::vector<Run>& all) {
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  char cell[64];
  (void)std::snprintf(cell, sizeof cell, "| %s | %.2f |", shape.c_str(),
                      ratio(fastest_of(all, Call::text, 1), fastest_of(all, Call::input, 1)));
  std::string row = cell;
  for (const Run& run : all) {
    if (run.call != Call::text || run.threads == 1) continue;
    (void)std::snprintf(
        cell, sizeof cell, " %.2f | %.2f |",
        ratio(fastest_of(all, Call::text, 1), fastest(run.seconds)),
        ratio(fastest_of(all, Call::values, 1), fastest_of(all, Call::values, run.threads)));
    row += cell;
  }
  return row;
}

std::vector<std::string> split(const char* list) {
  std::vector<std::string> out;
  std::string item;
  for (const char* at = list;; ++at) {
    if (*at == ',' || *at == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*at == 0) break;
    } else {
      item += *at;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t count = 10'000'000;
  int runs = 11;
  const unsigned cpus = cpus_allowed();
  std::vector<unsigned> thread_counts;
  for (const unsigned t : {1U, 2U, 4U, 8U, 11U, 15U}) {
    if (t <= cpus) thread_counts.push_back(t);
  }
  if (thread_counts.back() != cpus) thread_counts.push_back(cpus);
  std::vector<std::string> shapes(staircase::bench::kShapeNames.begin(),
                                  staircase::bench::kShapeNames.end());
  shapes.emplace_back("repeats");
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--values") == 0) {
      count = std::strtoll(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::max(1, static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      thread_counts.clear();
      for (const std::string& t : split(argv[i + 1])) {
        thread_counts.push_back(static_cast<unsigned>(std::stoul(t)));
      }
    } else if (std::strcmp(argv[i], "--shapes") == 0) {
      shapes = split(argv[i + 1]);
    } else {
      (void)std::fprintf(stderr,
                         "usage: staircase-bench-threads [--values N] [--runs N] [--threads LIST] "
                         "[--shapes LIST]\n");
      return 2;
    }
  }
  for (const std::string& shape : shapes) {
    if (shape != "repeats" && !staircase::bench::shape_named(shape)) {
      (void)std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
      return 2;
    }
  }

  std::printf(
      "processor: %s; %u CPUs allowed; %lld values a shape, in memory; %d runs each; "
      "load average at the start %s\n\n",
      processor_model().c_str(), cpus, static_cast<long long>(count), runs, load_average().c_str());
  std::printf("| shape | call | threads | fastest ms | median ms | × 1 thread |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::vector<std::string> memory_rows;
  std::vector<std::string> summary_rows;
  for (const std::string& shape : shapes) {
    const Input input = make_input(shape, count);
    const std::int64_t expected = staircase::count(input.values);
    std::vector<Run> all;
    for (const Call call : {Call::text, Call::values}) {
      for (const unsigned t : thread_counts) all.push_back({call, t, {}});
    }
    all.push_back({Call::input, 1, {}});
    // Memory first, while the heap holds the input alone: freed memory that a child inherited
    // would hide what its call takes.
    malloc_trim(0);
    std::optional<Peak> one_peak;
    for (const Run& run : all) {
      if (run.call == Call::input) continue;
      const std::optional<Peak> peak = peak_of(input, run);
      if (run.threads == 1) one_peak = peak;
      char row[256];
      if (peak && one_peak) {
        (void)std::snprintf(
            row, sizeof row, "| %s | %s | %u | %.1f | %.1f | %.2f | %.2f |", shape.c_str(),
            call_name(run.call), run.threads, static_cast<double>(peak->process_kib) / 1024,
            static_cast<double>(peak->call_kib) / 1024,
            static_cast<double>(peak->process_kib) / static_cast<double>(one_peak->process_kib),
            one_peak->call_kib > 0
                ? static_cast<double>(peak->call_kib) / static_cast<double>(one_peak->call_kib)
                : 0.0);
        memory_rows.emplace_back(row);
      }
    }
    for (int round = 0; round <= runs; ++round) {  // the first round warms up
      for (std::size_t k = 0; k < all.size(); ++k) {
        Run& run = all[round % 2 == 0 ? k : all.size() - 1 - k];
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t got = run_once(input, run);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (round > 0) run.seconds.push_back(took.count());
        if (got != expected) {
          (void)std::fprintf(stderr, "%s: %s on %u threads counted %lld, count(values) %lld\n",
                             shape.c_str(), call_name(run.call), run.threads,
                             static_cast<long long>(got), static_cast<long long>(expected));
          return 1;
        }
      }
    }
    for (const Call call : {Call::text, Call::values, Call::input}) {
      double one = 0;
      for (const Run& run : all) {
        if (run.call != call) continue;
        if (run.threads == 1) one = fastest(run.seconds);
        const double best = fastest(run.seconds);
        std::printf("| %s | %s | %u | %.2f | %.2f | %.2f |\n", shape.c_str(), call_name(call),
                    run.threads, best * 1e3, median(run.seconds) * 1e3, one > 0 ? one / best : 0.0);
      }
    }
    summary_rows.push_back(summary_row(shape, all));
    (void)std::fflush(stdout);
  }
  std::printf(
      "\nPeak resident memory of one call, each in a child process (the input, %lld "
      "values and their text, included in the process's):\n\n",
      static_cast<long long>(count));
  std::printf(
      "| shape | call | threads | process MiB | call's own MiB | process × 1 thread | "
      "call × 1 thread |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const std::string& row : memory_rows) std::printf("%s\n", row.c_str());
  std::printf(
      "\nThe ratios, fastest against fastest: count_text on one thread over count_input; each "
      "call on t threads as so many times its own speed on one:\n\n| shape | count_text 1 / "
      "count_input |");
  for (const unsigned t : thread_counts) {
    if (t != 1) std::printf(" count_text %u | count(values) %u |", t, t);
  }
  std::printf("\n|---|---|");
  for (const unsigned t : thread_counts) {
    if (t != 1) std::printf("---|---|");
  }
  std::printf("\n");
  for (const std::string& row : summary_rows) std::printf("%s\n", row.c_str());
  std::printf("\nload average at the end %s\n", load_average().c_str());
  return 0;
}
