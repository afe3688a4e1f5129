/*
 * Finds which of the built kernels this machine can run and sends each read to the loops of the
 * reader's kernel. The first call of kernel_table() tests the processor and keeps the result; the
 * queries for supported kernels read that table. Names and features come instead from a
 * compile-time array of the built kernels, so they need no processor test. read_into joins the two
 * halves of a read: the sink's type picks the loop, the reader's kernel picks the set.
 */
#include "staircase/kernel.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "reading/kernels/kernel_list.hpp"
#include "reading/kernels/loops.hpp"
#include "reading/kernels/processor.hpp"
#include "reading/reader_inl.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace staircase {
inline namespace v3 {
namespace detail {
namespace {

// The loops of the unit of the kernel K.
template <class K>
const ReadingLoops& loops_of_unit() noexcept {
#if STAIRCASE_HAVE_AVX512
  if constexpr (std::is_same_v<K, avx512::Avx512Kernel>) return avx512::kLoops;
#endif
#if STAIRCASE_HAVE_AVX2
  if constexpr (std::is_same_v<K, avx2::Avx2Kernel>) return avx2::kLoops;
#endif
#if STAIRCASE_HAVE_SSE2
  if constexpr (std::is_same_v<K, sse2::Sse2Kernel>) return sse2::kLoops;
#endif
  if constexpr (std::is_same_v<K, swar::SwarKernel>) return swar::kLoops;
  if constexpr (std::is_same_v<K, OneByOneKernel>) return one_by_one::kLoops;
}

// Grows only when find_table runs, so it is 0 before the first kernel_table() call and 1 after it.
int findings = 0;

// The kernels of the list, less those this processor lacks the instructions of, in the list's
// order, and the loops of each.
template <class... Kernels>
KernelTable find_table(KernelList<Kernels...> /*list*/) noexcept {
  ++findings;
  KernelTable table;
  const auto take = [&table](Kernel kernel, const ReadingLoops& loops) {
    table.supported[table.supported_count++] = kernel;
    // Indexed by the kernel's own value, while `supported` is packed: if the second of three
    // listed kernels is skipped, the third lands in supported[1] but its loops stay at its own
    // value.
    table.loops[static_cast<std::size_t>(kernel)] = &loops;
  };
  ((Kernels::processor_runs() ? take(Kernels::kKernel, loops_of_unit<Kernels>()) : void()), ...);
  return table;
}

}  // namespace

const KernelTable& kernel_table() noexcept {
  // A function-local static: concurrent first calls still build it once, and references to it stay
  // valid afterwards.
  static const KernelTable table = find_table(BuiltKernels{});
  return table;
}

int kernel_table_findings() noexcept { return findings; }

bool system_saves(Registers registers) noexcept {
#if defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // The OSXSAVE test must come before xgetbv, which raises an invalid-opcode fault when the system
  // has not enabled it.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  // With ecx 0 this reads XCR0, the register states the system has enabled.
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  const auto wanted = static_cast<unsigned>(registers);
  // Every wanted bit must be set: for a mask of 0b110, 0b111 passes and 0b011 fails.
  return (low & wanted) == wanted;
#else
  (void)registers;
  return false;
#endif
}

std::int64_t ReaderAccess::read_into(Reader& r, std::int64_t limit, ScanSink<false>& sink) {
  return loops_of(r.kernel_).scan(r, limit, sink);
}
std::int64_t ReaderAccess::read_into(Reader& r, std::int64_t limit, ScanSink<true>& sink) {
  return loops_of(r.kernel_).scan_with_minima(r, limit, sink);
}
std::int64_t ReaderAccess::read_into(Reader& r, std::int64_t limit, IntoSpan& sink) {
  return loops_of(r.kernel_).into_span(r, limit, sink);
}
std::int64_t ReaderAccess::read_into(Reader& r, std::int64_t limit, ForwardBatches& sink) {
  return loops_of(r.kernel_).forward(r, limit, sink);
}

}  // namespace detail

namespace {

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
    // Also finds kernels this processor cannot run, since the array holds all that were built.
    if (d.kernel == kernel) return &d;
  }
  return nullptr;
}

}  // namespace

template <>
std::span<const Kernel> supported<Kernel>() noexcept {
  const detail::KernelTable& table = detail::kernel_table();
  // Views the static table without copying, and only its filled entries.
  return {table.supported.data(), table.supported_count};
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
