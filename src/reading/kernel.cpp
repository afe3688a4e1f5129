#include "staircase/kernel.hpp"

#include <algorithm>
#include <array>

#include "reading/kernels/kernel_list.hpp"

namespace staircase {
inline namespace v3 {
namespace {

// The kernels of the list, less those this processor lacks the instructions of, in the list's
// order: found once.
template <class... Kernels>
std::span<const Kernel> find_supported(detail::KernelList<Kernels...> /*list*/) noexcept {
  static std::array<Kernel, sizeof...(Kernels)> supported{};
  std::size_t count = 0;
  ((Kernels::processor_runs() ? (void)(supported[count++] = Kernels::kKernel) : void()), ...);
  return {supported.data(), count};
}

// What the list says of each kernel, to look a kernel up by its value.
struct Description {
  Kernel kernel;
  const char* name;
  const char* features;
};

template <class... Kernels>
constexpr std::array<Description, sizeof...(Kernels)> describe(
    detail::KernelList<Kernels...> /*list*/) noexcept {
  return {{{Kernels::kKernel, Kernels::kName, Kernels::kFeatures}...}};
}
constexpr auto kDescriptions = describe(detail::BuiltKernels{});

// The description of `kernel`, or nullptr when this build lacks it.
const Description* find_description(Kernel kernel) noexcept {
  for (const Description& d : kDescriptions) {
    if (d.kernel == kernel) return &d;
  }
  return nullptr;
}

}  // namespace

template <>
std::span<const Kernel> supported<Kernel>() noexcept {
  static const std::span<const Kernel> kernels = find_supported(detail::BuiltKernels{});
  return kernels;
}

bool supported(Kernel kernel) noexcept {
  const std::span<const Kernel> kernels = supported<Kernel>();
  return std::find(kernels.begin(), kernels.end(), kernel) != kernels.end();
}

const char* name(Kernel kernel) noexcept {
  const Description* d = find_description(kernel);
  return d != nullptr ? d->name : "unknown";
}

const char* features(Kernel kernel) noexcept {
  const Description* d = find_description(kernel);
  return d != nullptr ? d->features : "";
}

std::span<const Kernel> supported_kernels() noexcept { return supported<Kernel>(); }
bool kernel_supported(Kernel kernel) noexcept { return supported(kernel); }
Kernel best_kernel() noexcept { return best<Kernel>(); }
const char* kernel_name(Kernel kernel) noexcept { return name(kernel); }
const char* kernel_features(Kernel kernel) noexcept { return features(kernel); }

}  // namespace v3
}  // namespace staircase
