// The sinks of Reader's own bulk reads: into a span (Reader::read) and on to a callback
// (Reader::read_batches). With the scan's sinks (reading/stream_rules.hpp) they are the sinks
// each kernel's unit compiles its loop with (reading/kernels/loops.hpp).
#pragma once

#include <cstdint>
#include <span>

#include "staircase/reader.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// Each value into the next place of an array the caller sized.
struct IntoSpan {
  std::int64_t* at;
  void value(std::int64_t v) noexcept { *at++ = v; }
  void values(std::span<const std::int64_t> vs) noexcept {
    for (const std::int64_t v : vs) *at++ = v;
  }
};

// Each batch to the caller's callback; each value read alone as a batch of one.
struct ForwardBatches {
  Reader::TakeBatch take;
  void* context;
  void value(std::int64_t v) const { take(context, std::span<const std::int64_t>(&v, 1)); }
  void values(std::span<const std::int64_t> vs) const { take(context, vs); }
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
