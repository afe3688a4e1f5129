// Tells which kernels the dispatch offers on this processor, fastest first, with the
// instructions each needs, and which one the program takes: for benchmark reports.
#include <cstdio>

#include "staircase/kernel.hpp"

int main() {
  std::printf("kernels offered:");
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    const char* features = staircase::kernel_features(kernel);
    std::printf(" %s%s%s%s", staircase::kernel_name(kernel), *features != 0 ? " (" : "",
                *features != 0 ? features + 1 : "", *features != 0 ? ")" : "");
  }
  std::printf("; the program takes %s\n", staircase::kernel_name(staircase::best_kernel()));
  return 0;
}
