// The names of the library's sinks, for the headers that only name them: the bulk reads
// (reading/reader_inl.hpp) and the table of the kernels (reading/kernels/loops.hpp). Defined in
// reading/stream_rules.hpp (the scan's) and reading/sinks.hpp (Reader's own).
#pragma once

namespace staircase {
inline namespace v3 {
namespace detail {

template <bool kMinima>
struct ScanSink;
struct IntoSpan;
struct ForwardBatches;

}  // namespace detail
}  // namespace v3
}  // namespace staircase
