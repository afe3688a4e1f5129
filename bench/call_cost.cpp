// What a call's threads cost, beside the work they do: run_jobs on the library's pool against
// the same jobs on threads started for the call and joined at its end, as the counts ran them
// before the pool, for each thread count. The jobs are empty, four a thread; calls alternate
// between the two ways, and the table gives each one's median and fastest of the calls.
//
//   staircase-bench-call-cost [--calls N] [--threads 2,4,8,15]
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pieces/pieces_internal.hpp"

namespace {

std::atomic<std::size_t> sink{0};

void empty_job(std::size_t i) { sink.fetch_add(i, std::memory_order_relaxed); }

// The jobs on threads started for the call: each takes the next job, the calling thread too.
void on_started_threads(std::size_t jobs, unsigned threads) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs; i = next++) empty_job(i);
  };
  std::vector<std::jthread> started;
  started.reserve(threads);
  for (unsigned t = 1; t < threads; ++t) started.emplace_back(work);
  work();
}

void on_the_pool(std::size_t jobs, unsigned threads) {
  staircase::detail::run_jobs(jobs, threads, empty_job, [](std::size_t) { return true; });
}

double seconds_of(void (*way)(std::size_t, unsigned), std::size_t jobs, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  way(jobs, threads);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 2000;
  cpu_set_t allowed;
  const unsigned cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                            ? static_cast<unsigned>(CPU_COUNT(&allowed))
                            : std::max(1U, std::thread::hardware_concurrency());
  std::vector<unsigned> thread_counts;
  for (const unsigned t : {2U, 4U, 8U, 15U}) {
    if (t <= cpus) thread_counts.push_back(t);
  }
  if (thread_counts.empty() || thread_counts.back() != cpus) thread_counts.push_back(cpus);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--calls") == 0) {
      calls = std::max(1, static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      thread_counts.clear();
      for (const char* at = argv[i + 1]; *at != '\0';) {
        char* end = nullptr;
        thread_counts.push_back(static_cast<unsigned>(std::strtoul(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
      }
    } else {
      (void)std::fprintf(stderr, "usage: staircase-bench-call-cost [--calls N] [--threads LIST]\n");
      return 2;
    }
  }
  std::printf("%u CPUs allowed; %d calls each way, alternating; 4 empty jobs a thread\n\n", cpus,
              calls);
  std::printf(
      "| threads | pool median µs | pool fastest µs | started median µs | started fastest µs | "
      "started / pool, medians |\n|---|---|---|---|---|---|\n");
  for (const unsigned threads : thread_counts) {
    const std::size_t jobs = std::size_t{4} * threads;
    std::vector<double> pool;
    std::vector<double> started;
    on_the_pool(jobs, threads);  // the pool's threads started before the timed calls
    for (int call = 0; call < calls; ++call) {
      pool.push_back(seconds_of(on_the_pool, jobs, threads));
      started.push_back(seconds_of(on_started_threads, jobs, threads));
    }
    std::printf("| %u | %.1f | %.1f | %.1f | %.1f | %.1f |\n", threads, median(pool) * 1e6,
                *std::min_element(pool.begin(), pool.end()) * 1e6, median(started) * 1e6,
                *std::min_element(started.begin(), started.end()) * 1e6,
                median(started) / median(pool));
  }
  return 0;
}
