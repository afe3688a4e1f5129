// The library's threads. A call posts its work on a queue, wakes as many free threads as it
// wants, runs the work itself, then takes it off the queue and waits for the threads that took
// part to leave it. A thread waits only for the threads inside its own work, which never wait
// for it: a call made from inside the work, or from many threads at once, cannot deadlock.
// Nothing here allocates: the work a call posts lives on its stack, the threads in a fixed
// table, and a thread's stack is the system's.
#include "pieces/thread_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <new>
// Kept last: <condition_variable> after <mutex>, for the wait's unique_lock.
#include <condition_variable>

namespace staircase {
inline namespace v3 {
namespace detail {
namespace {

// A cpu_set_t's worth: a call never asks for more threads than its CPUs.
constexpr std::size_t kMostThreads = CPU_SETSIZE;

// One call's work while it runs, on the calling thread's stack.
struct Task {
  SharedWork work = nullptr;
  const void* context = nullptr;
  std::size_t wanted = 0;   // threads it may still take
  std::size_t running = 0;  // threads inside the work
  Task* next = nullptr;     // on the queue
  bool has_cpus = false;
  cpu_set_t cpus{};
  std::condition_variable left;  // the last thread inside the work has left
};

// The CPUs a thread runs on, where the system says.
bool affinity_of_this_thread(cpu_set_t& cpus) noexcept {
  CPU_ZERO(&cpus);
  return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0;
}

class Pool {
 public:
  void run(SharedWork work, const void* context, std::size_t helpers) noexcept;
  std::size_t started() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  // At exit: the threads leave once their work is done, and are joined.
  void stop() noexcept;
  // fork() copies the calling thread alone: the queue and the threads stay behind, and the
  // child starts threads of its own when it wants them.
  void before_fork() noexcept { mutex_.lock(); }
  void after_fork_in_parent() noexcept { mutex_.unlock(); }
  void after_fork_in_child() noexcept;

 private:
  static void* thread_main(void* pool) noexcept;
  void serve() noexcept;
  void start_threads(std::size_t wanted) noexcept;
  void post(Task& task) noexcept;
  void withdraw(Task& task) noexcept;
  Task* take_task() noexcept;

  std::mutex mutex_;
  std::condition_variable wake_;  // work posted, or the pool stopping
  Task* first_ = nullptr;         // the queue: tasks that may take more threads, oldest first
  Task* last_ = nullptr;
  std::size_t idle_ = 0;
  std::size_t started_ = 0;
  bool stopping_ = false;
  std::array<pthread_t, kMostThreads> threads_{};
};

void Pool::run(SharedWork work, const void* context, std::size_t helpers) noexcept {
  helpers = std::min(helpers, kMostThreads);
  if (helpers == 0) {
    work(context);
    return;
  }
  Task task;
  task.work = work;
  task.context = context;
  task.wanted = helpers;
  task.has_cpus = affinity_of_this_thread(task.cpus);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      start_threads(helpers);
      if (started_ > 0) post(task);
    }
  }
  work(context);
  std::unique_lock<std::mutex> lock(mutex_);
  withdraw(task);
  task.left.wait(lock, [&] { return task.running == 0; });
}

// Under the mutex. Threads are started with every signal blocked, so that the process's
// signals go to its own threads.
void Pool::start_threads(std::size_t wanted) noexcept {
  if (started_ >= wanted) return;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  if (::pthread_sigmask(SIG_SETMASK, &all, &before) != 0) return;
  while (started_ < wanted) {
    if (::pthread_create(&threads_[started_], nullptr, &Pool::thread_main, this) != 0) break;
    ++started_;
  }
  (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Pool::post(Task& task) noexcept {
  if (last_ == nullptr) {
    first_ = &task;
  } else {
    last_->next = &task;
  }
  last_ = &task;
  if (task.wanted >= idle_) {
    wake_.notify_all();
  } else {
    for (std::size_t i = 0; i < task.wanted; ++i) wake_.notify_one();
  }
}

// Takes the task off the queue, where it still is.
void Pool::withdraw(Task& task) noexcept {
  Task* before = nullptr;
  for (Task* at = first_; at != nullptr; before = at, at = at->next) {
    if (at != &task) continue;
    (before == nullptr ? first_ : before->next) = task.next;
    if (last_ == &task) last_ = before;
    task.next = nullptr;
    return;
  }
}

// The oldest task on the queue, one thread more inside it.
Task* Pool::take_task() noexcept {
  Task* task = first_;
  if (task == nullptr) return nullptr;
  ++task->running;
  if (--task->wanted == 0) withdraw(*task);
  return task;
}

void* Pool::thread_main(void* pool) noexcept {
  (void)::pthread_setname_np(::pthread_self(), "staircase");
  static_cast<Pool*>(pool)->serve();
  return nullptr;
}

void Pool::serve() noexcept {
  cpu_set_t mine;
  bool known = affinity_of_this_thread(mine);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Task* const task = take_task();
    if (task == nullptr) {
      if (stopping_) return;
      ++idle_;
      wake_.wait(lock);
      --idle_;
      continue;
    }
    lock.unlock();
    // The calling thread's CPUs, so that the work runs where its caller may.
    if (task->has_cpus && !(known && CPU_EQUAL(&mine, &task->cpus)) &&
        ::sched_setaffinity(0, sizeof task->cpus, &task->cpus) == 0) {
      mine = task->cpus;
      known = true;
    }
    task->work(task->context);
    lock.lock();
    // Under the mutex: the caller, which owns the task, cannot return before this is done.
    if (--task->running == 0) task->left.notify_one();
  }
}

void Pool::stop() noexcept {
  std::size_t started = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    started = started_;
    started_ = 0;
    wake_.notify_all();
  }
  for (std::size_t i = 0; i < started; ++i) {
    // A thread of the pool that ends the process cannot join itself.
    if (::pthread_equal(threads_[i], ::pthread_self()) != 0) {
      (void)::pthread_detach(threads_[i]);
    } else {
      (void)::pthread_join(threads_[i], nullptr);
    }
  }
}

// The forking thread holds the mutex (before_fork); the condition variable may count waiters
// that the child does not have, and is made anew.
void Pool::after_fork_in_child() noexcept {
  first_ = nullptr;
  last_ = nullptr;
  idle_ = 0;
  started_ = 0;
  ::new (&wake_) std::condition_variable;
  mutex_.unlock();
}

// Made on first use, in storage that is never given back, so that a call made while the
// process ends finds it still there, stopped: it then runs on the calling thread alone.
Pool* made_pool = nullptr;

// Stops the pool at exit, or when a shared library holding it is unloaded.
struct StopAtExit {
  StopAtExit() = default;
  StopAtExit(const StopAtExit&) = delete;
  StopAtExit& operator=(const StopAtExit&) = delete;
  StopAtExit(StopAtExit&&) = delete;
  StopAtExit& operator=(StopAtExit&&) = delete;
  ~StopAtExit() { made_pool->stop(); }
};

Pool* make_pool() noexcept {
  alignas(Pool) static std::byte storage[sizeof(Pool)];
  made_pool = ::new (static_cast<void*>(storage)) Pool;
  static const StopAtExit stop_at_exit;
  (void)::pthread_atfork([] { made_pool->before_fork(); },
                         [] { made_pool->after_fork_in_parent(); },
                         [] { made_pool->after_fork_in_child(); });
  return made_pool;
}

Pool& pool() noexcept {
  static Pool* const made = make_pool();
  return *made;
}

}  // namespace

void run_shared(SharedWork work, const void* context, std::size_t helpers) noexcept {
  if (helpers == 0) {
    work(context);
    return;
  }
  pool().run(work, context, helpers);
}

std::size_t pool_threads() noexcept { return pool().started(); }

}  // namespace detail
}  // namespace v3
}  // namespace staircase
