// The byte forms' numbers: an unsigned number as its bytes, lowest first, and back, the same on
// every processor whatever its own order.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace staircase {
inline namespace v3 {
namespace detail {

template <class U>
void put_little_endian(std::vector<std::byte>& out, U value) {
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xff));
  }
}

// Requires sizeof(U) bytes from `at`.
template <class U>
U get_little_endian(std::span<const std::byte> bytes, std::size_t at) {
  U value = 0;
  for (std::size_t i = sizeof(U); i-- > 0;) {
    value = static_cast<U>((value << 8) | std::to_integer<U>(bytes[at + i]));
  }
  return value;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
