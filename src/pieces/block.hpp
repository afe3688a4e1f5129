// A block's summary, made once and shared: what a stretch of values, scanned from an empty
// staircase, tells the blocks before and after it; and a text block's summary around it. Not
// installed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scanning/stack_top.hpp"
#include "staircase/kernel.hpp"
#include "staircase/plan.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace staircase::detail {

struct ValueBlock {
  std::int64_t size = 0;
  bool zero = false;
  std::int64_t inner = 0;            // the scan's matches inside the block
  std::vector<std::int64_t> minima;  // the prefix minima, descending; empty when size is 0
  Staircase stairs;                  // the scan's set at the block's end, ascending

  [[nodiscard]] std::int64_t minimum() const noexcept { return minima.empty() ? 0 : minima.back(); }
  [[nodiscard]] std::int64_t first() const noexcept { return minima.empty() ? 0 : minima.front(); }
  // The staircase's keys, where the scan left them.
  [[nodiscard]] std::span<const Key> keys() const noexcept;
};

// The summary of `values`, scanned in batches; its staircase takes room for all at once.
[[nodiscard]] ValueBlock scan_block(std::span<const std::int64_t> values);
// A block from its parts (a byte form read back): `stairs` ascending.
[[nodiscard]] ValueBlock block_of(std::int64_t size, bool zero, std::int64_t inner,
                                  std::vector<std::int64_t>&& minima,
                                  std::span<const std::int64_t> stairs);

struct TextBlock {
  std::uint64_t index = 0;
  bool head = false;                     // read as the input's start: its first number is the count
  ReadResult count{0, ReadStatus::end};  // a head's count read
  bool failed = false;     // its values end at a failed read (its value the last of them)
  std::int64_t limit = 0;  // a re-read's limit on its values, 0 for none
  ValueBlock values;
};

// Reads block `index` of a text: as the input's start when `head` (the count, then at most n
// values), otherwise every number up to its end or first failed read, at most `limit` when
// `limit` is not 0.
[[nodiscard]] TextBlock read_text_block(std::string_view text, std::uint64_t index, bool head,
                                        std::int64_t limit, Kernel kernel);

// The header of a block.
[[nodiscard]] BlockHeader header_of(const ValueBlock& block, BlockKind kind, std::uint64_t place);
[[nodiscard]] BlockHeader header_of(const TextBlock& block);

// Checked sum of two sizes: throws std::overflow_error beyond INT64_MAX (both non-negative).
[[nodiscard]] std::int64_t add_sizes(std::int64_t a, std::int64_t b);

}  // namespace staircase::detail
