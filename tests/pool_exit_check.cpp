// Nothing of the library runs on once a program that counted on threads has ended: at exit,
// after the library's own handlers, this program finds itself with its main thread alone.
// Exits 0 then, 1 with a line on standard error otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/pieces.hpp"

namespace {

std::size_t threads_of_this_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Registered before the library first starts threads, so run after the library's handlers.
void check_alone() {
  const std::size_t threads = threads_of_this_process();
  if (threads != 1) {
    (void)std::fprintf(stderr, "pool_exit_check: %zu threads still running at exit\n", threads);
    std::_Exit(1);
  }
}

}  // namespace

int main() {
  if (std::atexit(check_alone) != 0) return 1;
  std::vector<std::int64_t> values(std::size_t{1} << 20);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int64_t>(i % 977);
  std::string text = std::to_string(values.size());
  for (const std::int64_t v : values) text += ' ' + std::to_string(v);
  if (staircase::count(values, 4) != staircase::count(values) ||
      staircase::count_text(text, 4) != staircase::count(values)) {
    (void)std::fprintf(stderr, "pool_exit_check: a wrong count\n");
    return 1;
  }
  if (threads_of_this_process() < 2) {
    (void)std::fprintf(stderr, "pool_exit_check: no thread of the library was started\n");
  }
  return 0;
}
