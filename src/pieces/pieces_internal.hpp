// The threads of the counts in pieces: how many a call starts, and the jobs they run. Not
// installed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "pieces/thread_pool.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// How many threads a call on `threads` (0: as many as this process may run on) starts for
// `jobs` jobs: never more than the CPUs this process may run on, nor than the jobs.
[[nodiscard]] unsigned cpus_allowed() noexcept;
[[nodiscard]] unsigned threads_meant(unsigned threads, std::size_t jobs) noexcept;
// How many pieces to cut an input into for `threads` threads, `most` at the most.
[[nodiscard]] std::size_t pieces_for(unsigned threads, std::size_t most);

// Runs job(i) for each i below `jobs` on up to `threads` threads, the calling thread among
// them, each taking the next job not yet taken, so that a thread slowed down (by a busy core)
// takes fewer; where a thread cannot be started, the threads there are take its jobs. After
// each job, whichever thread finds the jobs from the next unfolded one on done calls fold(i)
// for them, in order, one thread at a time; fold returns false when nothing after it is
// needed. When a job or a fold throws, or a fold says so, the threads stop taking jobs, and
// the exception of the first job in order is rethrown once all have ended. The threads are the
// library's own (thread_pool.hpp), started once and kept.
template <class Job, class Fold>
void run_jobs(std::size_t jobs, unsigned threads, Job&& job, Fold&& fold) {
  const std::size_t workers = std::min<std::size_t>(jobs, std::max(1U, threads));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  // One slot a job, so that a job's error has its own place whoever runs it.
  std::vector<std::exception_ptr> errors(jobs);
  std::vector<char> done(jobs, 0);  // guarded by `folding`
  std::size_t folded = 0;           // guarded by `folding`
  std::mutex folding;
  const auto work = [&]() noexcept {
    for (std::size_t i = next++; i < jobs && !stop.load(std::memory_order_relaxed); i = next++) {
      try {
        job(i);
      } catch (...) {
        errors[i] = std::current_exception();
        stop = true;
        return;
      }
      const std::lock_guard<std::mutex> lock(folding);
      done[i] = 1;
      for (; folded < jobs && done[folded] != 0 && !stop; ++folded) {
        try {
          if (!fold(folded)) stop = true;
        } catch (...) {
          errors[folded] = std::current_exception();
          stop = true;
        }
      }
    }
  };
  // The calling thread and up to workers - 1 of the library's threads.
  run_together(work, workers > 0 ? workers - 1 : 0);
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
