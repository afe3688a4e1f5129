// staircase: reads a count n and n integers from standard input and prints the count of the
// staircase scan. The only code that touches file descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string_view>

#include "staircase/count.hpp"
#include "staircase/reader.hpp"

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr int kErr = STDERR_FILENO;
constexpr int kPipeBytes = 1 << 20;
// A regular file is read in pieces that stay in the core's second-level cache as the reader
// goes over them (docs/performance.md has the figures).
constexpr std::size_t kFileBytes = std::size_t{1} << 18;

// Waits until `fd` is ready for `events`; a non-blocking descriptor that would block is waited
// on, never taken for the end of input. Returns 0 or an errno value.
int wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Standard input as a byte source. A read error ends the input for the reader and is kept
// here, so that the driver reports it instead of a count.
class FdSource final : public staircase::Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}

  std::size_t read(std::span<char> into) override {
    for (;;) {
      const ssize_t got = ::read(fd_, into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        error_ = wait_for(fd_, POLLIN);
        if (error_ == 0) continue;
      } else {
        error_ = errno;
      }
      return 0;
    }
  }

  [[nodiscard]] int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// Writes all of `bytes` to `fd`. Returns 0 or an errno value.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int error = wait_for(fd, POLLOUT); error != 0) return error;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// One line on standard error, "staircase: WHAT: REASON", and the failure status.
int fail(const char* what, int error) {
  std::array<char, 256> line{};
  const int length =
      std::snprintf(line.data(), line.size(), "staircase: %s: %s\n", what, std::strerror(error));
  if (length > 0) {
    const auto size = std::min(static_cast<std::size_t>(length), line.size() - 1);
    (void)write_all(kErr, std::string_view(line.data(), size));
  }
  return 1;
}

// The staircase could not grow: memory ran out.
int fail_out_of_memory() { return fail("cannot hold the staircase", ENOMEM); }

// A pipe holds 64 KiB by default, so a reader that keeps up with its writer wakes every 64 KiB;
// 1 MiB a wake-up is far fewer wake-ups (docs/performance.md has the figures). Only a hint: it
// fails harmlessly where standard input is no pipe or the system allows less.
void widen_pipe(int fd) {
#if defined(F_SETPIPE_SZ)
  (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#else
  (void)fd;
#endif
}

// The part of `buffer` that one read fills: less for a regular file, see kFileBytes.
std::span<char> read_size(int fd, std::span<char> buffer) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    return buffer.first(std::min(kFileBytes, buffer.size()));
  }
  return buffer;
}

// With memory so short that the C++ runtime cannot allocate even the exception that reports
// it (its emergency pool is taken from the heap at start-up, which may already have failed),
// the throw ends here, in std::terminate, with errno still ENOMEM from that allocation: memory
// ran out all the same, and it is said the same way. Anything else aborts as usual.
[[noreturn]] void on_terminate() {
  if (errno == ENOMEM) std::_Exit(fail_out_of_memory());
  std::abort();
}

}  // namespace

int main(int argc, char** /*argv*/) {
  std::set_terminate(on_terminate);
  // Arguments change nothing, but a file name given in place of standard input would otherwise
  // go unnoticed: one line says so, and the count goes on as without them.
  if (argc > 1) (void)write_all(kErr, "staircase: reads standard input only; arguments ignored\n");
  // As large as the pipe, so that one read takes what one wake-up brings. Pages never touched
  // cost nothing, so short inputs stay small.
  static std::array<char, kPipeBytes> buffer;
  widen_pipe(kIn);
  FdSource source(kIn);
  staircase::Reader reader(source, read_size(kIn, buffer));

  std::int64_t result = 0;
  try {
    result = staircase::count_input(reader);
  } catch (const std::bad_alloc&) {
    return fail_out_of_memory();
  }
  if (source.error() != 0) return fail("cannot read standard input", source.error());

  std::array<char, 24> line{};  // 20 characters of INT64_MIN and the line end
  char* const digits_end = std::to_chars(line.data(), line.data() + line.size(), result).ptr;
  *digits_end = '\n';
  const std::string_view text(line.data(), static_cast<std::size_t>(digits_end + 1 - line.data()));
  if (const int error = write_all(kOut, text); error != 0) {
    return fail("cannot write standard output", error);
  }
  return 0;
}
