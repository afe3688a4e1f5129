// Threads that cannot be started: this program's pthread_create fails, while armed, from its
// chosen call on, as the system's does when a process may start no more threads. The counts
// must then run on the threads there are, the calling one at least, and start the missing ones
// once the system lets them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pieces/pieces_internal.hpp"
#include "pieces/thread_pool.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"

namespace {

// Below 0: every call succeeds. Otherwise the calls that succeed before every later one fails.
std::atomic<int> starts_left{-1};

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  if (starts_left.load() == 0) return EAGAIN;
  if (starts_left.load() > 0) --starts_left;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}

namespace staircase {
namespace {

// The threads that ran the jobs of a call: a job waits a little, so that every thread there
// is takes some.
std::size_t threads_taking_jobs(std::size_t jobs, unsigned threads) {
  std::mutex mutex;
  std::set<pid_t> ids;
  std::vector<std::size_t> folded;
  detail::run_jobs(
      jobs, threads,
      [&](std::size_t) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          ids.insert(::gettid());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      [&](std::size_t i) {
        folded.push_back(i);
        return true;
      });
  EXPECT_EQ(folded.size(), jobs);
  for (std::size_t i = 0; i < folded.size(); ++i) EXPECT_EQ(folded[i], i);
  return ids.size();
}

unsigned allowed_cpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&allowed));
}

std::string text_of(const std::vector<std::int64_t>& values) {
  std::string text = std::to_string(values.size());
  for (const std::int64_t v : values) text += ' ' + std::to_string(v);
  return text;
}

// No thread can be started: the calling thread takes every job; once threads can be started
// again, the next call starts them. Then one more start fails halfway: the call runs on those
// started. Counts keep their results throughout.
TEST(ThreadStartFailure, TheCallsRunOnTheThreadsThereAre) {
  if (allowed_cpus() < 4) GTEST_SKIP() << "fewer than four CPUs allowed";
  std::vector<std::int64_t> values(std::size_t{1} << 20);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<std::int64_t>(i * 7919 % 100'003) - 50'000;
  }
  const std::string text = text_of(values);
  const std::int64_t expected = count(values);

  starts_left = 0;
  EXPECT_EQ(threads_taking_jobs(32, 4), 1U);
  EXPECT_EQ(count(values, 4), expected);
  EXPECT_EQ(count_text(text, 4), expected);
  EXPECT_EQ(detail::pool_threads(), 0U);

  starts_left = 1;  // one more thread, then none
  EXPECT_EQ(threads_taking_jobs(32, 4), 2U);
  EXPECT_EQ(detail::pool_threads(), 1U);
  EXPECT_EQ(count_text(text, 4), expected);

  starts_left = -1;
  EXPECT_EQ(threads_taking_jobs(32, 4), 4U);
  EXPECT_EQ(detail::pool_threads(), 3U);
  EXPECT_EQ(count(values, 4), expected);
  EXPECT_EQ(count_text(text, 4), expected);
}

}  // namespace
}  // namespace staircase
