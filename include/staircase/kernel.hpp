// The kernels, by the names they had before <staircase/choice.hpp> asked kernels and scans the
// same way: each of these is the choice's own question.
#pragma once

#include <span>

#include "staircase/api.hpp"
#include "staircase/choice.hpp"

namespace staircase {
inline namespace v3 {

// supported<Kernel>().
[[nodiscard]] STAIRCASE_API std::span<const Kernel> supported_kernels() noexcept;
// supported(kernel).
[[nodiscard]] STAIRCASE_API bool kernel_supported(Kernel kernel) noexcept;
// best<Kernel>().
[[nodiscard]] STAIRCASE_API Kernel best_kernel() noexcept;
// name(kernel).
[[nodiscard]] STAIRCASE_API const char* kernel_name(Kernel kernel) noexcept;
// features(kernel).
[[nodiscard]] STAIRCASE_API const char* kernel_features(Kernel kernel) noexcept;

}  // namespace v3
}  // namespace staircase
