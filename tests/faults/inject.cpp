// A preload library for the fault tests: it makes chosen calls of the program fail, and counts
// the calls it could fail. Set in the program's environment:
//   STAIRCASE_FAULTS        CALL:K:WHAT[,CALL:K:WHAT...]: the K-th call (from 1) of CALL
//                           fails with WHAT, an errno given by name (EIO, EINTR, EAGAIN,
//                           ...); or, for read and write, does less than asked: ONE byte, or
//                           HALF of it (at least one byte)
//   STAIRCASE_FAULT_COUNTS  a file that gets, at exit, a line "CALL COUNT" for each call
// The calls are those the program makes itself: read, write, poll, mmap, mremap, munmap,
// madvise and fcntl. A failed call does nothing and returns the failure, as the system would.
//
// After a read or a write that was made to say EAGAIN, the next poll must wait for that
// descriptor to become readable or writable: a poll for anything else could wait for ever, so
// the program is ended at once with status 86 and a line on standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Call { kRead, kWrite, kPoll, kMmap, kMremap, kMunmap, kMadvise, kFcntl, kCalls };
constexpr const char* kCallNames[kCalls] = {"read",   "write",  "poll",    "mmap",
                                            "mremap", "munmap", "madvise", "fcntl"};

struct Errno {
  const char* name;
  int value;
};
constexpr Errno kErrnos[] = {{"EIO", EIO},       {"EINTR", EINTR},   {"EAGAIN", EAGAIN},
                             {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC}, {"EPERM", EPERM},
                             {"EBADF", EBADF},   {"EINVAL", EINVAL}, {"EBUSY", EBUSY}};

// What a fault does besides failing with an errno: the call does less than asked.
constexpr int kOneByte = -1;
constexpr int kHalf = -2;

struct Fault {
  unsigned long k;
  Call call;
  int error;  // an errno, or kOneByte or kHalf
};

// The wait a poll owes after an EAGAIN this library made up.
struct Wait {
  int fd = -1;
  short events = 0;
};
Wait owed_wait;

constexpr int kMaxFaults = 64;
Fault faults[kMaxFaults];
int fault_count = 0;
unsigned long calls[kCalls] = {};

int errno_of(const char* name, std::size_t length) {
  const auto is = [&](const char* word) {
    return std::strlen(word) == length && std::strncmp(word, name, length) == 0;
  };
  if (is("ONE")) return kOneByte;
  if (is("HALF")) return kHalf;
  for (const Errno& e : kErrnos) {
    if (std::strlen(e.name) == length && std::strncmp(e.name, name, length) == 0) return e.value;
  }
  std::abort();  // a test asked for an errno this library does not know
}

// Parses STAIRCASE_FAULTS once, before main.
__attribute__((constructor)) void parse_faults() {
  const char* plan = std::getenv("STAIRCASE_FAULTS");
  while (plan != nullptr && *plan != '\0' && fault_count < kMaxFaults) {
    const char* colon = std::strchr(plan, ':');
    if (colon == nullptr) std::abort();
    const auto name_length = static_cast<std::size_t>(colon - plan);
    int call = 0;
    while (call < kCalls && (std::strlen(kCallNames[call]) != name_length ||
                             std::strncmp(kCallNames[call], plan, name_length) != 0)) {
      ++call;
    }
    if (call == kCalls) std::abort();
    char* rest = nullptr;
    const unsigned long k = std::strtoul(colon + 1, &rest, 10);
    if (*rest != ':') std::abort();
    const char* name = rest + 1;
    const char* end = std::strchr(name, ',');
    const std::size_t length =
        end == nullptr ? std::strlen(name) : static_cast<std::size_t>(end - name);
    const int error = errno_of(name, length);
    if (error < 0 && call != kRead && call != kWrite) std::abort();  // only these can be short
    faults[fault_count++] = {k, static_cast<Call>(call), error};
    plan = end == nullptr ? nullptr : end + 1;
  }
}

// Counts this call; returns the errno it must fail with, or 0.
int failure_for(Call call) {
  const unsigned long k = ++calls[call];
  for (int i = 0; i < fault_count; ++i) {
    if (faults[i].call == call && faults[i].k == k) return faults[i].error;
  }
  return 0;
}

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void write_counts() {
  const char* path = std::getenv("STAIRCASE_FAULT_COUNTS");
  if (path == nullptr) return;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (int call = 0; call < kCalls; ++call) {
    (void)std::fprintf(out, "%s %lu\n", kCallNames[call], calls[call]);
  }
  (void)std::fclose(out);
}

}  // namespace

// The system's declarations name the parameters with reserved names; these definitions do not.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
namespace {

// The size a read or a write of `size` bytes is cut to by `error`, a short fault or 0.
std::size_t cut(std::size_t size, int error) {
  if (size == 0) return 0;
  if (error == kOneByte) return 1;
  if (error == kHalf) return size / 2 > 0 ? size / 2 : 1;
  return size;
}

// Fails the call with `error` where it is an errno, noting the wait owed after an EAGAIN.
bool fails(int error, int fd, short events) {
  if (error <= 0) return false;
  if (error == EAGAIN) owed_wait = {fd, events};
  errno = error;
  return true;
}

[[noreturn]] void wrong_wait() {
  constexpr char kLine[] = "staircase-faults: poll does not wait for the call that said EAGAIN\n";
  (void)real<ssize_t (*)(int, const void*, std::size_t)>("write")(STDERR_FILENO, kLine,
                                                                  sizeof kLine - 1);
  ::_exit(86);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, std::size_t size) {
  const int error = failure_for(kRead);
  if (fails(error, fd, POLLIN)) return -1;
  return real<ssize_t (*)(int, void*, std::size_t)>("read")(fd, buffer, cut(size, error));
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
  const int error = failure_for(kWrite);
  if (fails(error, fd, POLLOUT)) return -1;
  return real<ssize_t (*)(int, const void*, std::size_t)>("write")(fd, buffer, cut(size, error));
}

// The system declares poll's array write-only to GCC (it reads the events the caller set, but
// the declaration says otherwise); reading them here is what the kernel does too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
int poll(pollfd* fds, nfds_t count, int timeout) {
  if (owed_wait.fd >= 0) {
    bool waits = false;
    for (nfds_t i = 0; i < count; ++i) {
      waits |= fds[i].fd == owed_wait.fd && (fds[i].events & owed_wait.events) != 0;
    }
    if (!waits) wrong_wait();
    owed_wait = {};
  }
  if (const int error = failure_for(kPoll)) return errno = error, -1;
  return real<int (*)(pollfd*, nfds_t, int)>("poll")(fds, count, timeout);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void* mmap(void* address, std::size_t size, int protection, int flags, int fd, off_t offset) {
  if (const int error = failure_for(kMmap)) return errno = error, MAP_FAILED;
  return real<void* (*)(void*, std::size_t, int, int, int, off_t)>("mmap")(
      address, size, protection, flags, fd, offset);
}

void* mremap(void* address, std::size_t old_size, std::size_t new_size, int flags, ...) {
  void* new_address = nullptr;
  if ((flags & MREMAP_FIXED) != 0) {
    va_list rest;
    va_start(rest, flags);
    new_address = va_arg(rest, void*);
    va_end(rest);
  }
  if (const int error = failure_for(kMremap)) return errno = error, MAP_FAILED;
  return real<void* (*)(void*, std::size_t, std::size_t, int, ...)>("mremap")(
      address, old_size, new_size, flags, new_address);
}

int munmap(void* address, std::size_t size) {
  if (const int error = failure_for(kMunmap)) return errno = error, -1;
  return real<int (*)(void*, std::size_t)>("munmap")(address, size);
}

int madvise(void* address, std::size_t size, int advice) {
  if (const int error = failure_for(kMadvise)) return errno = error, -1;
  return real<int (*)(void*, std::size_t, int)>("madvise")(address, size, advice);
}

int fcntl(int fd, int command, ...) {
  va_list rest;
  va_start(rest, command);
  void* argument = va_arg(rest, void*);  // an int or a pointer; passed on whole
  va_end(rest);
  if (const int error = failure_for(kFcntl)) return errno = error, -1;
  return real<int (*)(int, int, ...)>("fcntl")(fd, command, argument);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
