#include "staircase/kernel.hpp"

#include "staircase/detail/targets.hpp"

namespace staircase {
namespace {

constexpr Kernel kSupported[] = {
#if STAIRCASE_HAVE_SSE2
    Kernel::sse2,
#endif
    Kernel::swar,
    Kernel::one_by_one,
};

}  // namespace

std::span<const Kernel> supported_kernels() noexcept { return kSupported; }

Kernel best_kernel() noexcept { return kSupported[0]; }

const char* kernel_name(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::one_by_one:
      return "one_by_one";
    case Kernel::swar:
      return "swar";
    case Kernel::sse2:
      return "sse2";
  }
  return "unknown";
}

}  // namespace staircase
