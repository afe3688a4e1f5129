// count_text with the pieces chosen, for tests, which cut where they like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// The values' text is cut at each of `cuts` (offsets into `text`, ascending), each moved forward
// to the next white space byte, and the pieces are read with `kernel` on up to `threads` threads.
// Throws std::invalid_argument, before anything is read, for a kernel that does not run here.
[[nodiscard]] std::int64_t count_text_cut(std::string_view text, std::span<const std::size_t> cuts,
                                          unsigned threads, Kernel kernel);

}  // namespace detail
}  // namespace v3
}  // namespace staircase
