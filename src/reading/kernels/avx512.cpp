// The AVX-512 kernel's unit: its reading loop with each of the library's sinks, the sink and all
// else the loop calls inline compiled for AVX-512 (the one target of this unit).
#include "reading/kernels/avx512.hpp"
#include "reading/kernels/loops.hpp"
#include "reading/read_blocks.hpp"
#include "reading/sinks.hpp"
#include "reading/stream_rules.hpp"

#if STAIRCASE_HAVE_AVX512

namespace staircase {
inline namespace v3 {
namespace detail::avx512 {
namespace {

template <class Sink>
STAIRCASE_TARGET_AVX512 __attribute__((flatten)) std::int64_t read(Reader& r, std::int64_t limit,
                                                                   Sink& sink) {
  return ReaderAccess::read_blocks<Avx512Kernel>(r, limit, sink);
}

}  // namespace

const ReadingLoops kLoops{&read<ScanSink<false>>, &read<ScanSink<true>>, &read<IntoSpan>,
                          &read<ForwardBatches>};

}  // namespace detail::avx512
}  // namespace v3
}  // namespace staircase
#endif
