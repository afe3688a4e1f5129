// Baseline: the careful conventional solution. The whole input is mapped (or, from a pipe, read
// whole into memory), a pointer walks it with a character loop, and a std::vector is the
// staircase. Exact on well-formed input only.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vector_scan.hpp"

namespace {

const char* cur = nullptr;
const char* end = nullptr;

std::int64_t read_value() {
  while (cur != end && (*cur == ' ' || *cur == '\n' || *cur == '\t' || *cur == '\r')) ++cur;
  bool negative = false;
  if (cur != end && (*cur == '-' || *cur == '+')) negative = *cur++ == '-';
  std::uint64_t magnitude = 0;
  while (cur != end && static_cast<unsigned char>(*cur - '0') <= 9) {
    magnitude = magnitude * 10 + static_cast<unsigned char>(*cur++ - '0');
  }
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

std::vector<char> whole_input;

// The input in memory: mapped where it is a regular file, else read to its end.
bool take_input() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (map == MAP_FAILED) return false;
    cur = static_cast<const char*>(map);
    end = cur + size;
    return true;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    whole_input.insert(whole_input.end(), chunk, chunk + got);
  }
  cur = whole_input.data();
  end = cur + whole_input.size();
  return true;
}

}  // namespace

int main() {
  if (!take_input()) return 1;
  const std::int64_t ans = staircase::bench::count_with_vector(read_value);
  std::printf("%lld\n", static_cast<long long>(ans));
  return 0;
}
