// Values at the edges of what the count's code distinguishes, for tests that draw from them.
#pragma once

#include <cstdint>

namespace staircase::test {

// The values where a key or a bound could stand in for "nothing" or "everything": both ends of
// the range and their neighbours, 0 and its neighbours, and values 63 and 64 apart (the edges of
// a stretch of 64).
inline constexpr std::int64_t kEdgeValues[] = {
    INT64_MIN, INT64_MIN + 1,  INT64_MIN + 63, INT64_MIN + 64, -65,       -64, -1, 0, 1, 63,
    64,        INT64_MAX - 64, INT64_MAX - 63, INT64_MAX - 1,  INT64_MAX,
};

}  // namespace staircase::test
