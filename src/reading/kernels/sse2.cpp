// The SSE2 kernel's unit: its reading loop with each of the library's sinks, compiled for the
// build's own target, of which SSE2 is a part.
#include "reading/kernels/sse2.hpp"
#include "reading/kernels/loops.hpp"
#include "reading/read_blocks.hpp"
#include "reading/sinks.hpp"
#include "reading/stream_rules.hpp"

#if STAIRCASE_HAVE_SSE2

namespace staircase {
inline namespace v3 {
namespace detail::sse2 {
namespace {

template <class Sink>
std::int64_t read(Reader& r, std::int64_t limit, Sink& sink) {
  return ReaderAccess::read_blocks<Sse2Kernel>(r, limit, sink);
}

}  // namespace

const ReadingLoops kLoops{&read<ScanSink<false>>, &read<ScanSink<true>>, &read<IntoSpan>,
                          &read<ForwardBatches>};

}  // namespace detail::sse2
}  // namespace v3
}  // namespace staircase
#endif
