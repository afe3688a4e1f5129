// The library's threads: started once, when a count first wants them, and kept for the calls
// after it, so that a call costs a wake-up of threads already there rather than their start.
// Not installed.
#pragma once

#include <cstddef>

namespace staircase {
inline namespace v3 {
namespace detail {

// Work that several threads run together: each call of it takes what is left to do, one share
// at a time, and returns once nothing is left.
using SharedWork = void (*)(const void* context) noexcept;

// Runs work(context) on the calling thread and on up to `helpers` of the library's threads,
// those that are free while it runs; returns once every thread that took part has returned
// from it. Starts the threads that are missing, as many as the calls have wanted at once; where
// one cannot be started, the work runs on those there are (the calling thread at least). A call
// made from inside the work, or from several threads at once, shares the same threads. The
// threads take the calling thread's CPUs, hold every signal blocked, and are joined at exit; a
// child of fork() starts its own.
void run_shared(SharedWork work, const void* context, std::size_t helpers) noexcept;

// The library's threads started so far in this process.
[[nodiscard]] std::size_t pool_threads() noexcept;

// The same for a callable that is noexcept, called as const.
template <class Work>
void run_together(const Work& work, std::size_t helpers) noexcept {
  run_shared([](const void* context) noexcept { (*static_cast<const Work*>(context))(); }, &work,
             helpers);
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
