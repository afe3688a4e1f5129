// The one fold of the counts in pieces, in three parts: the stack of earlier blocks' minima that
// a walk over the blocks keeps (the planner's side), the prefix minima of a block that can match
// before it (the asking block's side), and the staircase's answer (the asked block's side).
// docs/design.md proves it. Not installed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "scanning/stack_top.hpp"
#include "staircase/plan.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// The blocks walked so far that a later value can match: each block whose minimum is below the
// minimum of every block after it. Ascending in block and in minimum; the bottom's minimum is the
// minimum of all.
class MinimaStack {
 public:
  MinimaStack() = default;
  explicit MinimaStack(std::span<const Earlier> entries)
      : entries_(entries.begin(), entries.end()) {}

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // The minimum of every block walked; requires !empty().
  [[nodiscard]] std::int64_t threshold() const noexcept { return entries_.front().minimum; }
  void push(std::uint64_t block, std::int64_t minimum) {
    // A block with a minimum at most an earlier one's is nearer to every later value that the
    // earlier one could match.
    while (!entries_.empty() && entries_.back().minimum >= minimum) entries_.pop_back();
    entries_.push_back({block, minimum});
  }
  // The latest block walked whose minimum is at most `v`; requires v >= threshold().
  [[nodiscard]] static std::uint64_t target_of(std::span<const Earlier> entries, std::int64_t v) {
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), v,
                         [](std::int64_t x, const Earlier& e) { return x < e.minimum; });
    return (after - 1)->block;
  }
  [[nodiscard]] std::uint64_t target_of(std::int64_t v) const { return target_of(entries_, v); }
  // The entries that values in [low, high] can take for their target (low >= threshold()).
  [[nodiscard]] std::span<const Earlier> reach(std::int64_t low, std::int64_t high) const {
    const auto by_minimum = [](std::int64_t x, const Earlier& e) { return x < e.minimum; };
    const auto from = std::upper_bound(entries_.begin(), entries_.end(), low, by_minimum) - 1;
    const auto to = std::upper_bound(from, entries_.end(), high, by_minimum);
    return {from, to};
  }
  [[nodiscard]] std::span<const Earlier> entries() const noexcept { return entries_; }

 private:
  std::vector<Earlier> entries_;
};

// The prefix minima (descending) that can match a value of an earlier block: those at or above
// the minimum of every earlier block.
[[nodiscard]] inline std::span<const std::int64_t> candidates(std::span<const std::int64_t> minima,
                                                              std::int64_t threshold) noexcept {
  const auto end = std::partition_point(minima.begin(), minima.end(),
                                        [&](std::int64_t v) { return v >= threshold; });
  return minima.first(static_cast<std::size_t>(end - minima.begin()));
}

// The questions of block `from` for an ask whose earlier blocks are `earlier`: one for each of
// them, the latest first, as descending values reach them; each still without values.
[[nodiscard]] inline std::vector<Questions> questions_for(std::uint64_t from,
                                                          std::span<const Earlier> earlier) {
  std::vector<Questions> out;
  out.reserve(earlier.size());
  for (std::size_t i = earlier.size(); i-- > 0;) out.push_back({from, earlier[i].block, {}});
  return out;
}

// Adds `values` (descending candidates of block `from`) to the questions of their targets among
// `earlier`, in `out` as questions_for made them. Throws std::invalid_argument for a value below
// every earlier block: an ask or a block's text that is not the one the plan's headers describe.
inline void ask_targets(std::uint64_t from, std::span<const std::int64_t> values,
                        std::span<const Earlier> earlier, std::vector<Questions>& out) {
  if (!values.empty() && (earlier.empty() || values.back() < earlier.front().minimum)) {
    throw std::invalid_argument("staircase: block " + std::to_string(from) + " asks about " +
                                std::to_string(values.back()) +
                                ", below every earlier block that its ask names");
  }
  const auto by_minimum = [](std::int64_t x, const Earlier& e) { return x < e.minimum; };
  for (const std::int64_t v : values) {
    const auto after = std::upper_bound(earlier.begin(), earlier.end(), v, by_minimum);
    out[static_cast<std::size_t>(earlier.end() - after)].values.push_back(v);
  }
}

// How many of `values` the ascending `keys` hold.
[[nodiscard]] inline std::int64_t hits_of(std::span<const Key> keys,
                                          std::span<const std::int64_t> values) noexcept {
  std::int64_t hits = 0;
  for (const std::int64_t v : values) {
    hits += static_cast<std::int64_t>(std::binary_search(keys.begin(), keys.end(), key(v)));
  }
  return hits;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
