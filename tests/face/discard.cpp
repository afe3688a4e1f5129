// Calls one read of a Reader, chosen by -DREAD=next|read|read_batches, and ignores what it
// returns unless -DKEEP: the face test expects the compiler to refuse the first with -Werror.
#include <cstdint>
#include <span>

#include <staircase.hpp>

namespace {
[[maybe_unused]] void take(void*, std::span<const std::int64_t>) {}
}  // namespace

int main() {
  staircase::Reader reader("3 1 2 3");
  std::int64_t values[3] = {};
#ifdef KEEP
#define CALL(expr) static_cast<void>(expr)
#else
#define CALL(expr) expr
#endif
#if READ_next
  CALL(reader.next());
#elif READ_read
  CALL(reader.read(values));
#elif READ_read_batches
  CALL(reader.read_batches(3, take, nullptr));
#endif
  return static_cast<int>(values[0]);
}
