/*
 * Filters the built kernel list by what the processor can run, and looks up a kernel's name and
 * features by folding over the same list, so the list's order and contents decide every answer
 * here.
 */
#include "staircase/kernel.hpp"

#include <array>

#include "staircase/detail/kernels/kernel_list.hpp"

namespace staircase {
namespace {

// The kernels of the list, less those this processor lacks the instructions of, in the list's
// order: found once.
template <class... Kernels>
std::span<const Kernel> find_supported(detail::KernelList<Kernels...> /*list*/) noexcept {
  // Static because the returned span points into it; sized for the whole list, though only the
  // first `count` slots are handed out.
  static std::array<Kernel, sizeof...(Kernels)> supported{};
  std::size_t count = 0;
  ((Kernels::processor_runs() ? (void)(supported[count++] = Kernels::kKernel) : void()), ...);
  return {supported.data(), count};
}

template <class... Kernels>
const char* name_of(Kernel kernel, detail::KernelList<Kernels...> /*list*/) noexcept {
  // Kept when no kernel in the list matches.
  const char* name = "unknown";
  ((kernel == Kernels::kKernel ? (void)(name = Kernels::kName) : void()), ...);
  return name;
}

template <class... Kernels>
const char* features_of(Kernel kernel, detail::KernelList<Kernels...> /*list*/) noexcept {
  const char* features = "";
  ((kernel == Kernels::kKernel ? (void)(features = Kernels::kFeatures) : void()), ...);
  return features;
}

}  // namespace

std::span<const Kernel> supported_kernels() noexcept {
  // Initialized once even under concurrent first calls, so the array is not refilled while others
  // read it.
  static const std::span<const Kernel> supported = find_supported(detail::BuiltKernels{});
  return supported;
}

// List order is preference order; index 0 needs at least one supported kernel.
Kernel best_kernel() noexcept { return supported_kernels()[0]; }

const char* kernel_name(Kernel kernel) noexcept { return name_of(kernel, detail::BuiltKernels{}); }

const char* kernel_features(Kernel kernel) noexcept {
  return features_of(kernel, detail::BuiltKernels{});
}

}  // namespace staircase
