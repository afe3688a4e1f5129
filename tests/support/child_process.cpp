/*
 * Runs one program to its end and reports what it wrote and how it ended. The command line is
 * built first, then the input and output descriptors, then fork; the child moves its descriptors
 * to 0, 1 and 2 and execs. In the parent, a feeder thread writes the input while the calling
 * thread polls both output pipes, so neither side stalls on a full pipe. The parent closes its
 * copies of the child's ends before reading, since end of file comes only when no writer is left.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace staircase::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    check(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
    read = fds[0];
    write = fds[1];
  }
};

// Takes the descriptor by reference and leaves -1 in it, so closing the same variable again does
// nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes everything, or stops once the reader has gone.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: if 4 of 10 bytes went, the loop goes on with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Runs after fork and never returns. SIGPIPE is put back to its default because an ignored signal
// stays ignored across exec. A failed exec ends with status 127, through _exit so that the
// parent's exit handlers and buffered output are not run twice.
[[noreturn]] void child(const std::vector<char*>& argv, const Launch& launch, int in, int out,
                        int err, bool close_in, bool close_out) {
  // Descriptors from pipe2 are close-on-exec; dup2 clears the flag on the copies.
  if (close_in) {
    ::close(STDIN_FILENO);
  } else if (in >= 0) {
    ::dup2(in, STDIN_FILENO);
  }
  if (close_out) {
    ::close(STDOUT_FILENO);
  } else {
    ::dup2(out, STDOUT_FILENO);
  }
  ::dup2(err, STDERR_FILENO);
  (void)std::signal(SIGPIPE, SIG_DFL);
  for (const std::string& entry : launch.environment) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c", replacing an inherited A.
    const std::size_t equals = entry.find('=');
    (void)::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  if (launch.address_space != 0) {
    const auto bytes = static_cast<rlim_t>(launch.address_space);
    const rlimit limit{bytes, bytes};
    (void)::setrlimit(RLIMIT_AS, &limit);
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

Outcome run_child(const std::string& program, const Input& input, Output output,
                  const Launch& launch, std::chrono::seconds limit) {
  // The command is made before fork: the child only execs it.
  std::vector<std::string> words = launch.prefix;
  words.push_back(program);
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  // The pointers lead into `words`, which must not change from here on. Prefix {a, b}, program p
  // and argument x give a, b, p, x, null, and a is what gets executed.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A child that stops reading early must not kill the test with SIGPIPE.
  (void)std::signal(SIGPIPE, SIG_IGN);
  using Kind = Input::Kind;

  int child_in = -1;
  int feed = -1;  // our end of the child's input pipe
  if (input.kind == Kind::path) {
    child_in = ::open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    check(child_in >= 0, "open input");
  } else if (input.kind != Kind::closed) {
    Pipe p;
    child_in = p.read;
    feed = p.write;
    if (input.kind == Kind::nonblocking) {
      // The flag belongs to the read end, which the child shares through dup2; `feed` still
      // blocks.
      check(::fcntl(child_in, F_SETFL, ::fcntl(child_in, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
    }
  }

  Pipe out_pipe;
  Pipe err_pipe;
  int child_out = out_pipe.write;
  if (output == Output::full) {
    child_out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    check(child_out >= 0, "open /dev/full");
  }
  if (output == Output::broken_pipe) close_fd(out_pipe.read);

  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    child(argv, launch, child_in, child_out, err_pipe.write, input.kind == Kind::closed,
          output == Output::closed);
  }
  // Normally `child_out` is a copy of out_pipe.write, closed below; only the /dev/full descriptor
  // needs its own close.
  if (child_out != out_pipe.write) close_fd(child_out);
  close_fd(child_in);
  close_fd(out_pipe.write);
  close_fd(err_pipe.write);

  std::thread feeder([&] {
    switch (input.kind) {
      case Kind::bytes:
        write_all(feed, input.bytes);
        break;
      case Kind::generated:
        input.generate([&](std::string_view bytes) { return write_all(feed, bytes); });
        break;
      case Kind::nonblocking:
      case Kind::slow:
        for (const char c : input.bytes) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // This leaves the for loop; the break after it leaves the switch.
          if (!write_all(feed, std::string_view(&c, 1))) break;
        }
        break;
      default:
        break;
    }
    close_fd(feed);
  });

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out_pipe.read, POLLIN, 0}, {err_pipe.read, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so under one millisecond counts as expired. A negative value must
    // not reach poll, which would wait without limit.
    if (left.count() <= 0) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        // Stores -1 in the pollfd itself: poll skips negative entries, and the outer loop ends
        // once both are negative.
        close_fd(fds[i].fd);
      }
    }
  }
  close_fd(fds[0].fd);
  close_fd(fds[1].fd);

  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  feeder.join();
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  // On Linux ru_maxrss is already in KiB.
  outcome.peak_memory_kib = usage.ru_maxrss;
  return outcome;
}

}  // namespace staircase::test
