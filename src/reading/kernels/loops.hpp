// The table of the kernels: each kernel's reading loop with each of the library's sinks,
// compiled in the kernel's own unit (src/reading/kernels/KERNEL.cpp) for its instructions and
// nothing else, and the kernels this processor runs, found once, at first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "reading/kernels/targets.hpp"
#include "reading/sink_names.hpp"
#include "staircase/choice.hpp"
#include "staircase/reader.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// A kernel's bulk reading loop, one entry a sink: the first `limit` values of the reader into
// the sink, and how many were read (fewer where a read failed or the input ended).
struct ReadingLoops {
  std::int64_t (*scan)(Reader& r, std::int64_t limit, ScanSink<false>& sink);
  std::int64_t (*scan_with_minima)(Reader& r, std::int64_t limit, ScanSink<true>& sink);
  std::int64_t (*into_span)(Reader& r, std::int64_t limit, IntoSpan& sink);
  std::int64_t (*forward)(Reader& r, std::int64_t limit, ForwardBatches& sink);
};

// Each unit's loops.
#if STAIRCASE_HAVE_AVX512
namespace avx512 {
extern const ReadingLoops kLoops;
}
#endif
#if STAIRCASE_HAVE_AVX2
namespace avx2 {
extern const ReadingLoops kLoops;
}
#endif
#if STAIRCASE_HAVE_SSE2
namespace sse2 {
extern const ReadingLoops kLoops;
}
#endif
namespace swar {
extern const ReadingLoops kLoops;
}
namespace one_by_one {
extern const ReadingLoops kLoops;
}

// One more than the largest value of Kernel.
inline constexpr std::size_t kKernelValues = static_cast<std::size_t>(Kernel::avx512) + 1;

// What the dispatch reads, found once: the kernels this processor runs, in the list's order
// (reading/kernels/kernel_list.hpp), and the loops of each by its value (none for a kernel that
// does not run here).
struct KernelTable {
  std::array<Kernel, kKernelValues> supported{};
  std::size_t supported_count = 0;
  std::array<const ReadingLoops*, kKernelValues> loops{};
};

// The table, found at first use.
[[nodiscard]] const KernelTable& kernel_table() noexcept;
// How many times the table was found: 1 once it is in use (for tests).
[[nodiscard]] int kernel_table_findings() noexcept;

// The loops of `kernel`; those of the reads one by one for a kernel that does not run here.
[[nodiscard]] inline const ReadingLoops& loops_of(Kernel kernel) noexcept {
  const auto at = static_cast<std::size_t>(kernel);
  const ReadingLoops* loops = at < kKernelValues ? kernel_table().loops[at] : nullptr;
  return loops != nullptr ? *loops : one_by_one::kLoops;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
