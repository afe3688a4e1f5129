// Runs one command on a file and prints its wall time in seconds, its peak resident memory in
// KiB and its output. Usage: staircase-bench-measure [--pipe] FILE COMMAND [ARG...]
// With --pipe the file reaches the command through `cat FILE |`, else as its standard input.
// A small launcher of its own, so that the peak memory of the command is not that of a large
// parent (a child's peak counts the memory it was forked with).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void die(const char* what) {
  (void)std::fprintf(stderr, "staircase-bench-measure: %s: %s\n", what, std::strerror(errno));
  std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool pipe_input = arg < argc && std::strcmp(argv[arg], "--pipe") == 0;
  arg += pipe_input ? 1 : 0;
  if (argc - arg < 2) {
    (void)std::fprintf(stderr, "usage: %s [--pipe] FILE COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  const char* file = argv[arg];
  char** command = argv + arg + 1;

  int out[2];
  if (::pipe(out) != 0) die("pipe");
  const auto start = std::chrono::steady_clock::now();
  int input = -1;
  pid_t cat = -1;
  if (pipe_input) {
    int fds[2];
    if (::pipe(fds) != 0) die("pipe");
    cat = ::fork();
    if (cat == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execlp("cat", "cat", file, static_cast<char*>(nullptr));
      die("exec cat");
    }
    ::close(fds[1]);
    input = fds[0];
  } else {
    input = ::open(file, O_RDONLY);
    if (input < 0) die("open");
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(input);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp(command[0], command);
    die("exec");
  }
  ::close(input);
  ::close(out[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (cat > 0) ::waitpid(cat, nullptr, 0);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  std::printf("%.6f %ld %d %s\n", seconds.count(), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output.c_str());
  return 0;
}
