// What a block's header can hold, checked where headers are read back or planned. Not installed.
#pragma once

#include <string>

#include "staircase/plan.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// Throws std::invalid_argument, the message starting with `who`, for a header no block can have.
void check_header(const BlockHeader& h, const std::string& who);

}  // namespace detail
}  // namespace v3
}  // namespace staircase
