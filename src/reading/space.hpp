// White space of the classic locale: space, \t, \n, \v, \f and \r, and no other byte.
#pragma once

namespace staircase {
inline namespace v3 {
namespace detail {

// By table look-up: two instructions where the test by value takes five, and skipping white
// space is on every read.
inline constexpr auto kIsSpace = [] {
  struct Table {
    bool entries[256] = {};
    constexpr bool operator[](unsigned char byte) const { return entries[byte]; }
  } table;
  for (const char byte : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    table.entries[static_cast<unsigned char>(byte)] = true;
  }
  return table;
}();

inline bool is_space(char c) noexcept { return kIsSpace[static_cast<unsigned char>(c)]; }

}  // namespace detail
}  // namespace v3
}  // namespace staircase
