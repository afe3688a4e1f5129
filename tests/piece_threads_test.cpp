// The threads of the counts in pieces: how many start, and what a job that throws leads to.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pieces/pieces_internal.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"

namespace staircase {
inline namespace v3 {
namespace {

// Threads of this process now.
std::size_t tasks() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The most threads this process had while `call` ran, beyond those it had before.
template <class Call>
std::size_t most_threads_started(Call&& call) {
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  std::jthread watcher([&] {
    while (!done) {
      most = std::max(most.load(), tasks());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::size_t before = tasks();  // the watcher among them
  call();
  done = true;
  watcher.join();
  return most > before ? most - before : 0;
}

// Under an affinity of two CPUs, 0 threads means two, and no thread count starts more: one
// thread beside the calling one.
TEST(CountThreads, NoMoreThanTheCpusThisThreadMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "fewer than two CPUs allowed";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (std::size_t cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  std::string text = "4000000";
  std::vector<std::int64_t> values;
  for (std::int64_t i = 0; i < 4'000'000; ++i) {
    values.push_back(i * 7919 % 1000);
    text += ' ' + std::to_string(values.back());
  }
  const std::int64_t expected = count(values);
  for (const unsigned threads : {0U, 2U, 15U, 1000U, ~0U}) {
    std::int64_t got = 0;
    EXPECT_LE(most_threads_started([&] { got = count_text(text, threads); }), 1U) << threads;
    EXPECT_EQ(got, expected);
    EXPECT_LE(most_threads_started([&] { got = count(values, threads); }), 1U) << threads;
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(detail::threads_meant(0, 1000), 2U);
  EXPECT_EQ(detail::threads_meant(1000, 1000), 2U);
  EXPECT_EQ(detail::threads_meant(0, 1), 1U);
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

// A later job that throws first in time does not hide an earlier one's exception; once a job
// has thrown the others stop taking jobs.
TEST(RunJobs, TheFirstErrorInOrderIsRethrownAndTheOthersStop) {
  constexpr std::size_t kJobs = 1000;
  std::atomic<std::size_t> ran{0};
  try {
    detail::run_jobs(
        kJobs, 4,
        [&](std::size_t i) {
          ++ran;
          if (i == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            throw std::runtime_error("job 3");
          }
          if (i == 10) throw std::runtime_error("job 10");
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [](std::size_t) { return true; });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 3");
  }
  EXPECT_LT(ran.load(), 100U) << "the threads went on after a job threw";
}

// One job that throws, on more threads than jobs: its error has a place of its own.
TEST(RunJobs, AJobThatThrowsOnMoreThreadsThanJobs) {
  for (const std::size_t jobs : {1U, 2U, 3U}) {
    EXPECT_THROW(detail::run_jobs(
                     jobs, 8,
                     [&](std::size_t i) {
                       if (i + 1 == jobs) throw std::invalid_argument("last");
                     },
                     [](std::size_t) { return true; }),
                 std::invalid_argument);
  }
}

// A fold that says nothing after it is needed stops the jobs.
TEST(RunJobs, AFoldThatFinishesStopsTheJobs) {
  std::atomic<std::size_t> ran{0};
  detail::run_jobs(
      1000, 4,
      [&](std::size_t) {
        ++ran;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [](std::size_t i) { return i < 5; });
  EXPECT_LT(ran.load(), 100U);
}

}  // namespace
}  // namespace v3
}  // namespace staircase
