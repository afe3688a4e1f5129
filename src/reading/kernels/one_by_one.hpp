// No blocks: the reader takes one token after the other (Reader::next), digits eight at a time
// in a word. Every machine runs it, and it reads any input.
#pragma once

#include "reading/kernels/kernel_concepts.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct OneByOneKernel : BaselineTarget {
  static constexpr Kernel kKernel = Kernel::one_by_one;
  static constexpr const char* kName = "one_by_one";
};

static_assert(KernelDescription<OneByOneKernel> && !BlockKernel<OneByOneKernel>);

}  // namespace detail
}  // namespace v3
}  // namespace staircase
