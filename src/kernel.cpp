#include "staircase/kernel.hpp"

#include <iterator>

#include "staircase/detail/targets.hpp"

namespace staircase {
namespace {

constexpr Kernel kBuilt[] = {
#if STAIRCASE_HAVE_AVX2
    Kernel::avx2,
#endif
#if STAIRCASE_HAVE_SSE2
    Kernel::sse2,
#endif
    Kernel::swar,
    Kernel::one_by_one,
};

// Whether this processor has the instructions of a kernel that was built. Only AVX2 needs
// asking: the others use what every processor of the build's target has.
bool processor_runs(Kernel kernel) noexcept {
#if STAIRCASE_HAVE_AVX2
  if (kernel == Kernel::avx2) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }
#else
  (void)kernel;
#endif
  return true;
}

// The kernels built, less those this processor lacks the instructions of: found once.
std::span<const Kernel> find_supported() noexcept {
  static Kernel supported[std::size(kBuilt)];
  std::size_t count = 0;
  for (const Kernel kernel : kBuilt) {
    if (processor_runs(kernel)) supported[count++] = kernel;
  }
  return {supported, count};
}

}  // namespace

std::span<const Kernel> supported_kernels() noexcept {
  static const std::span<const Kernel> supported = find_supported();
  return supported;
}

Kernel best_kernel() noexcept { return supported_kernels()[0]; }

const char* kernel_name(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::one_by_one:
      return "one_by_one";
    case Kernel::swar:
      return "swar";
    case Kernel::sse2:
      return "sse2";
    case Kernel::avx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace staircase
