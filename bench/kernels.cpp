// Tells which kernels the dispatch offers on this processor, widest first, with the
// instructions each needs, which one the program takes, and whether the scan takes batches
// against a window of the top: for benchmark reports.
#include <cstdio>

#include "scanning/window_avx512.hpp"
#include "staircase/kernel.hpp"

int main() {
  std::printf("kernels offered:");
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    const char* features = staircase::kernel_features(kernel);
    std::printf(" %s%s%s%s", staircase::kernel_name(kernel), *features != 0 ? " (" : "",
                *features != 0 ? features + 1 : "", *features != 0 ? ")" : "");
  }
  std::printf("; the program takes %s\n", staircase::kernel_name(staircase::best_kernel()));
  namespace window = staircase::detail::window_avx512;
  if (window::processor_runs()) {
    std::printf("the scan takes other batches against a window of the top (%s)\n",
                window::kFeatures + 1);
  } else {
    std::printf("the scan takes other batches in halves\n");
  }
  return 0;
}
