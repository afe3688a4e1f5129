// The threads of the counts in pieces: how many start, and what a job that throws leads to.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pieces/pieces_internal.hpp"
#include "pieces/thread_pool.hpp"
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

// The threads that ran the jobs of calls, by their system ids.
class ThreadsSeen {
 public:
  void note() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ids_.insert(::gettid());
  }
  std::size_t size() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ids_.size();
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> ids_;
};

// Jobs slow enough that every thread asked for takes some.
void slow_jobs(std::size_t jobs, unsigned threads, ThreadsSeen& seen) {
  detail::run_jobs(
      jobs, threads,
      [&](std::size_t) {
        seen.note();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [](std::size_t) { return true; });
}

// Runs `call` on a thread of its own and fails, ending the process, where it has not returned
// within a minute: a deadlock would otherwise stop the whole test run.
template <class Call>
void within_a_minute(const char* what, Call&& call) {
  std::packaged_task<void()> task(std::forward<Call>(call));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return within a minute";
    std::_Exit(1);
  }
  runner.join();
  done.get();
}

unsigned allowed_cpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&allowed));
}

// Calls after the first start no threads: the same few run the jobs of every call.
TEST(ThreadPool, ThreadsAreStartedOnceAndKept) {
  if (allowed_cpus() < 4) GTEST_SKIP() << "fewer than four CPUs allowed";
  ThreadsSeen seen;
  slow_jobs(16, 4, seen);
  const std::size_t started = detail::pool_threads();
  EXPECT_GE(started, 1U);
  EXPECT_LE(started, 3U);
  for (int call = 0; call < 30; ++call) slow_jobs(16, 4, seen);
  EXPECT_EQ(detail::pool_threads(), started);
  EXPECT_LE(seen.size(), 4U) << "threads started afresh for the calls";
  EXPECT_GE(seen.size(), 2U) << "no thread of the pool took a job";
}

// Many threads call at once, each its own jobs and folds: every fold comes in order, after its
// job, and each call rethrows its own first error.
TEST(ThreadPool, ManyCallersAtOnce) {
  constexpr std::size_t kCallers = 8;
  constexpr int kCalls = 150;
  constexpr std::size_t kJobs = 24;
  std::vector<std::string> wrong(std::size_t{kCallers});
  within_a_minute("callers at once", [&] {
    std::vector<std::jthread> callers;
    for (std::size_t caller = 0; caller < kCallers; ++caller) {
      callers.emplace_back([&, caller] {
        for (int call = 0; call < kCalls && wrong[caller].empty(); ++call) {
          const std::size_t failing = (static_cast<std::size_t>(call) + caller) % (2 * kJobs);
          std::vector<std::size_t> made(kJobs, 0);
          std::size_t folded = 0;
          std::string error;
          try {
            detail::run_jobs(
                kJobs, 4,
                [&](std::size_t i) {
                  if (i == failing) throw std::runtime_error(std::to_string(caller));
                  made[i] = i + 1;
                },
                [&](std::size_t i) {
                  if (i != folded || made[i] != i + 1) wrong[caller] = "a fold out of order";
                  ++folded;
                  return true;
                });
          } catch (const std::runtime_error& e) {
            error = e.what();
          }
          if (failing < kJobs && error != std::to_string(caller)) {
            wrong[caller] = "error '" + error + "' for job " + std::to_string(failing);
          }
          if (failing >= kJobs && (!error.empty() || folded != kJobs)) {
            wrong[caller] = "not every job folded: " + std::to_string(folded);
          }
        }
      });
    }
  });
  for (std::size_t caller = 0; caller < kCallers; ++caller) EXPECT_EQ(wrong[caller], "") << caller;
}

// A job that counts on threads itself, three levels deep, with the pool's threads all busy.
TEST(ThreadPool, CallsFromInsideAJob) {
  std::vector<std::int64_t> values(std::size_t{1} << 17);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<std::int64_t>(i * 7919 % 1000);
  }
  const std::int64_t expected = count(values);
  within_a_minute("nested calls", [&] {
    std::atomic<std::int64_t> wrong{0};
    detail::run_jobs(
        8, 4,
        [&](std::size_t) {
          detail::run_jobs(
              8, 4,
              [&](std::size_t) {
                ThreadsSeen seen;
                slow_jobs(4, 4, seen);
                if (count(values, 4) != expected) ++wrong;
              },
              [](std::size_t) { return true; });
        },
        [](std::size_t) { return true; });
    EXPECT_EQ(wrong.load(), 0);
  });
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kNoThreadsAfterFork = "a sanitizer's runtime";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr const char* kNoThreadsAfterFork = "a sanitizer's runtime";
#else
constexpr const char* kNoThreadsAfterFork = nullptr;
#endif
#else
constexpr const char* kNoThreadsAfterFork = nullptr;
#endif

// A child of fork, made while other threads of its parent are calling, counts on threads of
// its own. Skipped under the sanitizers: ThreadSanitizer starts no thread in a child of a
// multi-threaded fork, and a thread started there can hang in AddressSanitizer's allocator
// (GCC 12's), which is not safe across fork.
TEST(ThreadPool, AChildOfForkCountsOnThreadsOfItsOwn) {
  if (allowed_cpus() < 2) GTEST_SKIP() << "fewer than two CPUs allowed";
  if (kNoThreadsAfterFork != nullptr) {
    GTEST_SKIP() << "threads started after fork under " << kNoThreadsAfterFork;
  }
#ifdef STAIRCASE_TESTS_EMULATED
  GTEST_SKIP() << "qemu-user cannot run a thread started in a child of a multi-threaded fork";
#endif
  ThreadsSeen parent;
  slow_jobs(8, 4, parent);
  std::atomic<bool> done{false};
  std::jthread busy([&] {
    while (!done) {
      ThreadsSeen seen;
      detail::run_jobs(
          64, 4, [&](std::size_t) { seen.note(); }, [](std::size_t) { return true; });
    }
  });
  for (int child = 0; child < 10; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(30);  // a child that hangs ends
      // Calls until a thread besides this one takes a job, for a few seconds on a busy machine.
      ThreadsSeen seen;
      const auto start = std::chrono::steady_clock::now();
      while (seen.size() < 2 &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        slow_jobs(16, 4, seen);
      }
      std::_Exit(seen.size() >= 2 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child " << child << ": status " << status << " (3: its jobs ran on one thread)";
  }
  done = true;
}

}  // namespace
}  // namespace v3
}  // namespace staircase
