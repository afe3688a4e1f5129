#include "staircase/kernel.hpp"

#include "staircase/detail/classify_sse2.hpp"

namespace staircase {
namespace {

// SSE2 is part of x86-64 itself, so a build that has it runs it everywhere: no detection.
constexpr Kernel kSupported[] = {
#if defined(STAIRCASE_HAVE_SSE2)
    Kernel::sse2,
#endif
    Kernel::swar,
    Kernel::token,
};

}  // namespace

std::span<const Kernel> supported_kernels() noexcept { return kSupported; }

Kernel best_kernel() noexcept { return kSupported[0]; }

const char* kernel_name(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::token:
      return "token";
    case Kernel::swar:
      return "swar";
    case Kernel::sse2:
      return "sse2";
  }
  return "unknown";
}

}  // namespace staircase
