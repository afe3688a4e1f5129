// The one list of kernels this build has, those of the widest instructions first.
// supported_kernels(), kernel_name(), the table the reader dispatches through (loops.hpp) and the
// typed kernel tests are all made from it: a new kernel brings its own header, its own unit
// (src/reading/kernels/KERNEL.cpp, with its loops in the table), a value of Kernel and a place
// here.
//
// The first a processor runs is the one a new Reader uses: docs/performance.md has each kernel's
// time by shape and by length, and on which processors; there the first is the fastest on every
// shape, while the order of the others is not one of speed.
#pragma once

#include <cstddef>

#include "reading/kernels/avx2.hpp"
#include "reading/kernels/avx512.hpp"
#include "reading/kernels/kernel_concepts.hpp"
#include "reading/kernels/one_by_one.hpp"
#include "reading/kernels/sse2.hpp"
#include "reading/kernels/swar.hpp"
#include "reading/kernels/targets.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

template <KernelDescription... Kernels>
struct KernelList {
  static constexpr std::size_t kSize = sizeof...(Kernels);

  // Calls `f.template operator()<K>()` for the kernel K whose value is `kernel`, or for the last
  // kernel (which reads anything) when no kernel of the list has that value.
  template <class F>
  static decltype(auto) with_kernel(Kernel kernel, F&& f) {
    return with_kernel_of<Kernels...>(kernel, f);
  }

 private:
  template <class First, class... Rest, class F>
  static decltype(auto) with_kernel_of(Kernel kernel, F& f) {
    if constexpr (sizeof...(Rest) == 0) {
      return f.template operator()<First>();
    } else {
      if (kernel == First::kKernel) return f.template operator()<First>();
      return with_kernel_of<Rest...>(kernel, f);
    }
  }
};

using BuiltKernels = KernelList<
#if STAIRCASE_HAVE_AVX512
    avx512::Avx512Kernel,
#endif
#if STAIRCASE_HAVE_AVX2
    avx2::Avx2Kernel,
#endif
#if STAIRCASE_HAVE_SSE2
    sse2::Sse2Kernel,
#endif
    swar::SwarKernel, OneByOneKernel>;

}  // namespace detail
}  // namespace v3
}  // namespace staircase
