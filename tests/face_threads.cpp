// A count's threads from an integer, over a range of any 64-bit integer type; with
// STAIRCASE_FACE_BOOL_THREADS, from a bool, which must not compile.
#include <vector>

#include "staircase/count.hpp"

int main() {
  const std::vector<long long> values = {5, 1, 2, 1, 0, 1};
#ifdef STAIRCASE_FACE_BOOL_THREADS
  return static_cast<int>(staircase::count(values, true));
#else
  return staircase::count(values, 2) == 4 && staircase::count(values) == 4 ? 0 : 1;
#endif
}
