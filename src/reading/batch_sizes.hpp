// How many values go from the reader to the scan at once, shared by both sides.
#pragma once

#include <cstddef>

namespace staircase {
inline namespace v3 {
namespace detail {

// Bulk reads hand values over once they have collected kHandOver, so batches hold kHandOver to
// kMaxBatch values (the room above kHandOver takes a whole take of a block tier). The feeder
// scans a batch of up to kMaxBatch values in halves in one piece, and Staircase::feed(span)
// feeds kHandOver at a time, as the reader would.
inline constexpr std::size_t kHandOver = 256;
inline constexpr std::size_t kMaxBatch = 2 * kHandOver;

}  // namespace detail
}  // namespace v3
}  // namespace staircase
