// A block's summary, made once and shared: what a stretch of values, scanned from an empty
// staircase, tells the blocks before and after it; and a text block's summary around it. Not
// installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scanning/stack_top.hpp"
#include "staircase/kernel.hpp"
#include "staircase/plan.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct ValueBlock {
  std::int64_t size = 0;
  bool zero = false;
  std::int64_t inner = 0;            // the scan's matches inside the block
  std::vector<std::int64_t> minima;  // the prefix minima, descending; empty when size is 0
  Staircase stairs;                  // the scan's set at the block's end, ascending
  // Where a block made for the counts over threads keeps only the top of its staircase (a
  // rising block's is the whole block): the whole staircase's size and its lowest element. The
  // top answers a question at or above its own lowest element only (answers()).
  std::size_t whole_stairs = 0;
  std::int64_t lowest = 0;
  // Where the block stopped keeping prefix minima (falling values are all prefix minima): the
  // values from `resume` on (an index into the values, or a byte offset into the block's text),
  // `resume_values` values in, hold the rest of them, each below the last kept. kAllKept where
  // every one is kept.
  static constexpr std::size_t kAllKept = SIZE_MAX;
  std::size_t resume = kAllKept;
  std::int64_t resume_values = 0;

  // The smallest value: the staircase's lowest element.
  [[nodiscard]] std::int64_t minimum() const noexcept;
  // Whether `stairs` holds a part of the staircase alone.
  [[nodiscard]] bool stairs_cut() const noexcept { return stairs.size() < whole_stairs; }
  // Whether the staircase kept tells which of `values` (descending) the whole one holds.
  [[nodiscard]] bool answers(std::span<const std::int64_t> values) const noexcept;
  [[nodiscard]] std::int64_t first() const noexcept { return minima.empty() ? 0 : minima.front(); }
  // The staircase's keys, where the scan left them.
  [[nodiscard]] std::span<const Key> keys() const noexcept;
};

// The prefix minima a block made for the counts over threads, or a text block's summary, keeps
// before it stops keeping them.
inline constexpr std::size_t kKeptMinima = std::size_t{1} << 12;
// The top of the staircase such a block keeps: few enough that their room stays on the heap.
inline constexpr std::size_t kKeptStairs = std::size_t{1} << 11;
// Keeps the whole staircase.
inline constexpr std::size_t kWholeStairs = SIZE_MAX;

// The summary of `values`, scanned in batches. It keeps about `keep` prefix minima at most
// (ValueBlock::resume), and the top `kept` elements of its staircase at most: a block that
// keeps fewer than all is scanned on a staircase of the thread's own, kept warm from block to
// block, so that a long staircase is not written into fresh pages each time.
[[nodiscard]] ValueBlock scan_block(std::span<const std::int64_t> values,
                                    std::size_t keep = ValueBlock::kAllKept,
                                    std::size_t kept = kWholeStairs);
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
  // The length of the text it was read from, where its prefix minima were cut (0 otherwise): the
  // rest are read on from that text, which must be as long.
  std::size_t text_bytes = 0;
  ValueBlock values;
};

// Reads block `index` of a text: as the input's start when `head` (the count, then at most n
// values), otherwise every number up to its end or first failed read, at most `limit` when
// `limit` is not 0; keeping about `keep` prefix minima and the top `kept` elements of its
// staircase at most (as scan_block).
[[nodiscard]] TextBlock read_text_block(std::string_view text, std::uint64_t index, bool head,
                                        std::int64_t limit, Kernel kernel,
                                        std::size_t keep = ValueBlock::kAllKept,
                                        std::size_t kept = kWholeStairs);

// The header of a block.
[[nodiscard]] BlockHeader header_of(const ValueBlock& block, BlockKind kind, std::uint64_t place);
[[nodiscard]] BlockHeader header_of(const TextBlock& block);

// Checked sum of two sizes: throws std::overflow_error beyond INT64_MAX (both non-negative).
[[nodiscard]] std::int64_t add_sizes(std::int64_t a, std::int64_t b);

}  // namespace detail
}  // namespace v3
}  // namespace staircase
