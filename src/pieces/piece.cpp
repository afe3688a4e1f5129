// A Piece: its blocks in order, shared, and what is read from them.
#include "staircase/pieces.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "pieces/block.hpp"
#include "pieces/piece_access.hpp"
#include "pieces/plan_core.hpp"
#include "reading/stream_rules.hpp"

namespace staircase {
// Answers queries about a run of values from the summaries of its blocks, held by shared pointer
// to const. A piece starts with one block at most, and append adds another piece's pointers at the
// end without merging anything. The queries work the whole's result out afterwards: prefix minima
// front to back, the staircase from the minima of later blocks, and inner matches through a Plan.
// Several take a shorter way for a piece of one block. The blocks stand in the order of their
// values, and these walks depend on that order.
inline namespace v3 {

using detail::ValueBlock;

namespace detail {

Piece PieceAccess::of(std::shared_ptr<const ValueBlock> block) {
  Piece p;
  // An empty block is dropped, so summarising no values gives the same piece as the default
  // constructor.
  if (block->size == 0) return p;
  p.size_ = block->size;
  p.zero_ = block->zero;
  p.blocks_.push_back(std::move(block));
  return p;
}

std::vector<Questions> questions_of(const ValueBlock& block, const Ask& ask,
                                    const MoreValues& more) {
  std::vector<Questions> out = questions_for(ask.block, ask.earlier);
  const std::span<const std::int64_t> kept = candidates(block.minima, ask.threshold);
  ask_targets(ask.block, kept, ask.earlier, out);
  // Every kept one a candidate, and the last not the block's minimum: the prefix minima after
  // them may be candidates too.
  const std::int64_t minimum = block.minimum();
  // A threshold that already leaves out a kept minimum leaves out the rest too, as they are lower
  // still: with 9, 7, 5 kept and a threshold of 6, whatever follows is below 5.
  if (block.resume == ValueBlock::kAllKept || kept.size() < block.minima.size() ||
      block.minima.back() == minimum) {
    return out;
  }
  if (!more) {
    throw std::logic_error("staircase: block " + std::to_string(ask.block) +
                           " must be read on past the prefix minima its summary keeps: "
                           "count(whole, texts) and TextPiece::questions(ask, texts) read it");
  }
  std::vector<std::int64_t> later;
  // Starting from the last kept minimum continues the descending run. With low 5, threshold 2 and
  // minimum 1, reading 7, 4, 4, 3, 1 adds 4 and 3: 7 and the second 4 are no new minima, and 1
  // ends the loop.
  std::int64_t low = block.minima.back();
  for (std::int64_t v = 0; more(v);) {
    if (v >= low) continue;
    // Tested before the threshold, so that values which do not match the summary are reported
    // instead of ending the loop quietly.
    if (v < minimum) {
      throw std::invalid_argument("staircase: block " + std::to_string(ask.block) +
                                  "'s text reads on below the minimum its summary holds");
    }
    if (v < ask.threshold) break;
    later.push_back(v);
    low = v;
    // Nothing can follow below the minimum, so the rest need not be read.
    if (v == minimum) break;
  }
  ask_targets(ask.block, later, ask.earlier, out);
  return out;
}

std::vector<std::int64_t> sketch_of(const ValueBlock& block, std::size_t most) {
  const std::span<const Key> keys = block.keys();
  const std::size_t lowest = std::min(most, keys.size());
  std::vector<std::int64_t> out;
  out.reserve(lowest + 1);
  for (const Key k : keys.first(lowest)) out.push_back(unkey(k));
  // With most 2, a staircase of 1, 3, 5, 8 gives 1, 3, 8, and one of 1, 3, 5 comes back complete.
  if (keys.size() > lowest) out.push_back(unkey(keys.back()));
  return out;
}

// Counts on the staircase the block holds. For a block that keeps just the top, check answers()
// first, as count_by_plan does.
Answer answer_of(const ValueBlock& block, const Questions& q) {
  return {q.from, q.to, static_cast<std::int64_t>(q.values.size()),
          hits_of(block.keys(), q.values)};
}

}  // namespace detail

namespace {

using Blocks = std::span<const std::shared_ptr<const ValueBlock>>;

// The plan over a piece's blocks, each at its place.
Plan plan_of(Blocks blocks) {
  std::vector<BlockHeader> headers;
  headers.reserve(blocks.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    // The place is the index into `blocks`, which lets callers look up a block by the number the
    // plan gives.
    headers.push_back(detail::header_of(*blocks[k], BlockKind::values, k));
  }
  return Plan(headers);
}

// What of each block's staircase stays in the whole's: its elements below every later block's
// minimum (an element equal to it is that block's own); all of the last block's.
struct Below {
  // Set when no later block exists. A flag is needed because a largest possible bound would still
  // shut out an element equal to INT64_MAX.
  bool all = true;
  std::int64_t value = 0;
};
std::vector<Below> minima_after(Blocks blocks) {
  std::vector<Below> after(blocks.size());
  // Runs from the back, carrying the smallest minimum seen. Block minima 4, 2, 6 give the bounds
  // 2, 6 and all.
  for (std::size_t k = blocks.size(); k-- > 1;) {
    const std::int64_t m = blocks[k]->minimum();
    after[k - 1] = {false, after[k].all ? m : std::min(after[k].value, m)};
  }
  return after;
}

// The whole's prefix minima at or above `threshold`, in order: each block's below all before it.
template <class Each>
void whole_minima(Blocks blocks, std::int64_t threshold, Each&& each) {
  std::int64_t low = INT64_MAX;
  // Lets a first value of INT64_MAX through, which the comparison with `low` alone would skip.
  bool any = false;
  for (const auto& b : blocks) {
    for (const std::int64_t v : b->minima) {
      if (any && v >= low) continue;
      if (v < threshold) return;
      each(v);
      low = v;
      any = true;
    }
  }
}

std::span<const detail::Key> kept_keys(const ValueBlock& b, Below below) {
  const std::span<const detail::Key> keys = b.keys();
  // The search needs ascending keys and stops before an equal one: 1, 3, 5 with a bound of 3 keeps
  // 1.
  const auto end =
      below.all ? keys.end() : std::lower_bound(keys.begin(), keys.end(), detail::key(below.value));
  return keys.first(static_cast<std::size_t>(end - keys.begin()));
}

}  // namespace

// Copying a piece copies pointers to const blocks, so appending to the copy leaves the original as
// it was.
Piece::Piece() noexcept = default;
Piece::Piece(const Piece&) = default;
Piece::Piece(Piece&&) noexcept = default;
Piece& Piece::operator=(const Piece&) = default;
Piece& Piece::operator=(Piece&&) noexcept = default;
Piece::~Piece() = default;

std::int64_t Piece::inner_matches() const {
  const Plan plan = plan_of(blocks_);
  // The plan yields the whole's count, which is zero_rule less the matches, so the subtraction
  // recovers the matches: 10 less a count of 7 is 3. No way to read on or rescan is passed, so a
  // cut block that needs either ends in std::logic_error.
  return detail::zero_rule(size_, zero_) -
         detail::count_by_plan(plan, [&](std::uint64_t k) -> const ValueBlock& {
           return *blocks_[static_cast<std::size_t>(k)];
         });
}

std::int64_t Piece::count() const { return detail::zero_rule(size_, zero_) - inner_matches(); }

std::vector<std::int64_t> Piece::prefix_minima() const {
  std::vector<std::int64_t> out;
  whole_minima(blocks_, INT64_MIN, [&](std::int64_t v) { out.push_back(v); });
  return out;
}

std::vector<std::int64_t> Piece::staircase() const {
  std::vector<std::int64_t> out;
  const std::vector<Below> after = minima_after(blocks_);
  // The parts come out ascending without a sort, since what a block keeps lies below all later
  // minima. Staircases 1, 4, 9 and 3, 8 give 1, then 3, 8.
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    for (const detail::Key key : kept_keys(*blocks_[k], after[k]))
      out.push_back(detail::unkey(key));
  }
  return out;
}

namespace {

std::vector<std::int64_t> first_of(std::vector<std::int64_t>&& values, std::size_t most) {
  if (values.size() > most) values.resize(most);
  return std::move(values);
}

}  // namespace

std::vector<std::int64_t> Piece::prefix_minima(std::size_t most) const {
  // A piece without blocks goes this way too, so front() below has a block to return.
  if (blocks_.size() != 1) return first_of(prefix_minima(), most);
  const std::vector<std::int64_t>& minima = blocks_.front()->minima;
  return {minima.begin(),
          minima.begin() + static_cast<std::ptrdiff_t>(std::min(most, minima.size()))};
}

std::vector<std::int64_t> Piece::staircase(std::size_t most) const {
  if (blocks_.size() == 1) return detail::sketch_of(*blocks_.front(), most);
  std::vector<std::int64_t> all = staircase();
  // Gives the same shape as sketch_of. The empty test keeps size() - 1 from wrapping, and
  // subtracting there avoids an overflow of most + 1.
  if (!all.empty() && all.size() - 1 > most) {
    all[most] = all.back();
    all.resize(most + 1);
  }
  return all;
}

bool operator==(const Piece& a, const Piece& b) {
  // Compares what the blocks amount to, not how the values were cut into them. The cheap fields
  // come first, as inner_matches runs a whole plan.
  return a.size() == b.size() && a.holds_zero() == b.holds_zero() &&
         a.inner_matches() == b.inner_matches() && a.prefix_minima() == b.prefix_minima() &&
         a.staircase() == b.staircase();
}

void Piece::append(const Piece& right) {
  if (right.blocks_.empty()) return;
  // Comes before any change, so a size overflow throws with the piece untouched.
  const std::int64_t size = detail::add_sizes(size_, right.size_);
  const std::size_t count = right.blocks_.size();  // `right` may be this piece
  // Doubling: appending k summaries in order moves each pointer a constant number of times.
  if (blocks_.capacity() < blocks_.size() + count) {
    blocks_.reserve(std::max(2 * blocks_.capacity(), blocks_.size() + count));
  }
  // The room reserved above keeps these pushes from reallocating, which matters when `right` is
  // this piece and its elements are being read meanwhile.
  for (std::size_t k = 0; k < count; ++k) blocks_.push_back(right.blocks_[k]);
  size_ = size;
  zero_ = zero_ || right.zero_;
}

Piece join(const Piece& left, const Piece& right) { return detail::joined(left, right); }

// Appended in place: `right` may be `left` itself, which a move into a copy would empty first.
Piece join(Piece&& left, const Piece& right) {
  left.append(right);
  return std::move(left);
}

Piece summarize(std::span<const std::int64_t> values) {
  // scan_block's defaults keep all prefix minima and the whole staircase, which whole_minima and
  // kept_keys rely on.
  return detail::PieceAccess::of(std::make_shared<const ValueBlock>(detail::scan_block(values)));
}

BlockHeader Piece::header(std::uint64_t place) const {
  BlockHeader h;
  h.block = place;
  if (blocks_.empty()) return h;
  h.values = size_;
  h.zero = zero_;
  h.inner_matches = inner_matches();
  h.first = blocks_.front()->first();
  // The first value is a sound start, being one of the values; the loop then lowers it to the
  // smallest block minimum.
  h.minimum = h.first;
  for (const auto& b : blocks_) h.minimum = std::min(h.minimum, b->minimum());
  whole_minima(blocks_, INT64_MIN, [&](std::int64_t) { ++h.prefix_minima; });
  const std::vector<Below> after = minima_after(blocks_);
  for (std::size_t k = 0; k < blocks_.size(); ++k)
    h.staircase += kept_keys(*blocks_[k], after[k]).size();
  return h;
}

std::vector<Questions> Piece::questions(const Ask& ask) const {
  // Passes no reader, so a block that must be read on past its kept minima throws
  // std::logic_error.
  if (blocks_.size() == 1) return detail::questions_of(*blocks_.front(), ask);
  std::vector<Questions> out = detail::questions_for(ask.block, ask.earlier);
  std::vector<std::int64_t> values;
  whole_minima(blocks_, ask.threshold, [&](std::int64_t v) { values.push_back(v); });
  detail::ask_targets(ask.block, values, ask.earlier, out);
  return out;
}

Answer Piece::answer(const Questions& q) const {
  if (blocks_.size() == 1) return detail::answer_of(*blocks_.front(), q);
  // A value is on the whole's staircase when it is on that of the latest block whose minimum is
  // at most it: every block after that one holds only larger values.
  detail::MinimaStack stack;
  // With block minima 4, 2, 6, the value 7 is looked up in block 2 and 5 in block 1. Block 0 is
  // not consulted, because block 1 holds a smaller value after it.
  for (std::size_t k = 0; k < blocks_.size(); ++k) stack.push(k, blocks_[k]->minimum());
  Answer a{q.from, q.to, static_cast<std::int64_t>(q.values.size()), 0};
  for (const std::int64_t v : q.values) {
    // A value below all the minima is on no staircase. It adds no hit but still counts among the
    // values asked.
    if (stack.empty() || v < stack.threshold()) continue;
    a.hits += detail::hits_of(blocks_[static_cast<std::size_t>(stack.target_of(v))]->keys(),
                              std::span(&v, 1));
  }
  return a;
}

}  // namespace v3
}  // namespace staircase
