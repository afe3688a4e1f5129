// The units of the kernels every machine runs, both of the build's own target: the SWAR block
// kernel's reading loop and the reads one by one, each with every one of the library's sinks.
#include "reading/kernels/loops.hpp"
#include "reading/kernels/swar.hpp"
#include "reading/read_blocks.hpp"
#include "reading/sinks.hpp"
#include "reading/stream_rules.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

namespace swar {
namespace {

template <class Sink>
std::int64_t read(Reader& r, std::int64_t limit, Sink& sink) {
  return ReaderAccess::read_blocks<SwarKernel>(r, limit, sink);
}

}  // namespace

const ReadingLoops kLoops{&read<ScanSink<false>>, &read<ScanSink<true>>, &read<IntoSpan>,
                          &read<ForwardBatches>};

}  // namespace swar

namespace one_by_one {
namespace {

template <class Sink>
std::int64_t read(Reader& r, std::int64_t limit, Sink& sink) {
  return ReaderAccess::read_one_by_one(r, limit, sink);
}

}  // namespace

const ReadingLoops kLoops{&read<ScanSink<false>>, &read<ScanSink<true>>, &read<IntoSpan>,
                          &read<ForwardBatches>};

}  // namespace one_by_one

}  // namespace detail
}  // namespace v3
}  // namespace staircase
