// Baseline: a conventional fast reader, a 64 KiB fread buffer taken one character at a time,
// and a std::vector as the staircase. Exact on well-formed input only.
#include <cstdint>
#include <cstdio>

#include "vector_scan.hpp"

namespace {

char buffer[1 << 16];
std::size_t position = 0;
std::size_t filled = 0;

int next_char() {
  if (position == filled) {
    filled = std::fread(buffer, 1, sizeof buffer, stdin);
    position = 0;
    if (filled == 0) return EOF;
  }
  return static_cast<unsigned char>(buffer[position++]);
}

std::int64_t read_value() {
  int c = next_char();
  while (c == ' ' || c == '\n' || c == '\t' || c == '\r') c = next_char();
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = next_char();
  std::uint64_t magnitude = 0;
  while (c >= '0' && c <= '9') {
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    c = next_char();
  }
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

int main() {
  const std::int64_t ans = staircase::bench::count_with_vector(read_value);
  std::printf("%lld\n", static_cast<long long>(ans));
  return 0;
}
