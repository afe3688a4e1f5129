// A program built against another major version's header, as it would declare the count: with
// -DMAJOR=v2 it names staircase::v2::count, and without MAJOR staircase::count, as 2.x's headers
// did, neither of which this library defines, so the link must fail; with -DMAJOR=v3 it links
// and counts.
#include <cstdint>
#include <cstdio>
#include <span>

namespace staircase {
#ifdef MAJOR
inline namespace MAJOR {
#endif
std::int64_t count(std::span<const std::int64_t> values);
#ifdef MAJOR
}  // namespace MAJOR
#endif
}  // namespace staircase

int main() {
  const std::int64_t values[] = {1, 2, 1, 0, 1};
  std::printf("%lld\n", static_cast<long long>(staircase::count(values)));
  return 0;
}
