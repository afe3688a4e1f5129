#include "staircase/pieces.hpp"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif

#include "pieces/pieces_internal.hpp"
#include "staircase/count.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

Piece PieceBuilder::zeros(std::int64_t count) {
  Piece piece;
  if (count <= 0) return piece;
  piece.size_ = count;
  piece.matches_ = count - 1;
  piece.zero_ = true;
  piece.minima_ = {0};
  piece.staircase_ = {0};
  return piece;
}

Piece PieceBuilder::single(std::int64_t value) {
  Piece piece;
  piece.size_ = 1;
  piece.zero_ = value == 0;
  piece.minima_ = {value};
  piece.staircase_ = {value};
  return piece;
}

Piece PieceBuilder::scanned(std::int64_t size, bool zero, std::int64_t matches,
                            std::vector<std::int64_t>&& minima, const Staircase& s) {
  Piece piece;
  piece.size_ = size;
  piece.zero_ = zero;
  piece.matches_ = matches;
  piece.minima_ = std::move(minima);
  piece.staircase_ = s.elements();
  return piece;
}

std::int64_t PieceBuilder::add_sizes(std::int64_t a, std::int64_t b) {
  if (a > INT64_MAX - b) {
    throw std::overflow_error("staircase::join: the pieces hold more than INT64_MAX values");
  }
  return a + b;
}

Piece Scanned::piece() && {
  if (values == 0) return {};
  return PieceBuilder::scanned(values, zero, matches, std::move(minima), staircase);
}

Scanned scan_values(std::span<const std::int64_t> values, MinimaPool* pool) {
  Scanned scanned;
  if (values.empty()) return scanned;
  if (pool != nullptr) scanned.minima = pool->take();
  scanned.minima.push_back(values[0]);
  StaircaseKeys::reserve(scanned.staircase, values.size());
  {
    // The feeder writes the staircase back when this scope ends.
    detail::Feeder feed(scanned.staircase);
    feed(values[0]);
    ScanSink<true> sink{feed, &scanned.minima, values[0]};
    sink.zero = values[0] == 0;
    for (std::size_t at = 1; at < values.size(); at += kHandOver) {
      if (!scanned.cut && scanned.minima.size() >= kKeptMinima) {
        // Enough kept: the rest are read again at the fold where they can matter.
        scanned.cut = true;
        scanned.resume_at = at;
        sink.minimum = INT64_MIN;
      }
      sink.values(values.subspan(at, std::min(kHandOver, values.size() - at)));
    }
    scanned.zero = sink.zero;
    scanned.matches = sink.matches;
  }
  StaircaseKeys::trim(scanned.staircase);
  scanned.values = static_cast<std::int64_t>(values.size());
  scanned.resume_taken = static_cast<std::int64_t>(scanned.resume_at);
  return scanned;
}

bool CountFold::settle(Key k) noexcept {
  while (!stack_.empty()) {
    Segment& top = stack_.back();
    // The segment's elements above `k` go; the segment is ascending.
    const Key* kept = std::upper_bound(top.begin, top.begin + top.size, k);
    top.size = static_cast<std::size_t>(kept - top.begin);
    if (top.size != 0) return top.begin[top.size - 1] == k;
    stack_.pop_back();
  }
  return false;
}

void CountFold::room_on_stack() {
  if (stack_.size() == stack_.capacity()) stack_.reserve(2 * stack_.capacity() + 8);
}

void CountFold::push(const Key* begin, std::size_t size) {
  if (size != 0) stack_.push_back({begin, size});
}

void CountFold::append_value(std::int64_t value) {
  const std::int64_t size = PieceBuilder::add_sizes(size_, 1);
  room_on_stack();
  own_.push_back(key(value));
  const bool match = settle(key(value));
  if (match) {
    own_.pop_back();  // its equal is on top already
  } else {
    push(&own_.back(), 1);
  }
  matches_ += static_cast<std::int64_t>(match);
  zero_ = zero_ || value == 0;
  size_ = size;
}

void CountFold::append_zeros(std::int64_t count) {
  if (count <= 0) return;
  append_value(0);
  size_ = PieceBuilder::add_sizes(size_, count - 1);
  matches_ += count - 1;
}

unsigned cpus_allowed() noexcept {
#if defined(__linux__)
  // Sets of growing size, for machines with more CPUs than a cpu_set_t holds.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int allowed = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (allowed > 0) return static_cast<unsigned>(allowed);
    if (!got && errno != EINVAL) break;
  }
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

unsigned threads_meant(unsigned threads, std::size_t jobs) noexcept {
  const unsigned cpus = cpus_allowed();
  const unsigned wanted = threads == 0 ? cpus : std::min(threads, cpus);
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, jobs)));
}

}  // namespace detail

namespace {

using detail::PieceBuilder;

// The prefix minima of a non-empty stretch.
std::vector<std::int64_t> prefix_minima(std::span<const std::int64_t> values) {
  std::vector<std::int64_t> minima = {values[0]};
  for (const std::int64_t value : values.subspan(1)) {
    if (value < minima.back()) [[unlikely]] {
      minima.push_back(value);
    }
  }
  return minima;
}

// Makes room in `v` for `size` elements, doubling at least, so that appending many times costs
// a copy of each element a constant number of times in all.
void make_room(std::vector<std::int64_t>& v, std::size_t size) {
  if (size > v.capacity()) v.reserve(std::max(size, 2 * v.capacity()));
}

// Fewer values or bytes than these a piece are not worth a thread: its start-up would cost a
// good part of what it saves.
constexpr std::size_t kMinPieceValues = std::size_t{1} << 16;
// Pieces a thread, where the input is large enough: threads that finish early take more, and
// the pieces waiting to be folded, read but not yet joined, stay a small part of the input.
constexpr std::size_t kPiecesPerThread = 4;

}  // namespace

namespace detail {

// How many pieces to cut an input into for `threads` threads, `most` at the most.
std::size_t pieces_for(unsigned threads, std::size_t most) {
  return std::min(most, std::size_t{threads} * kPiecesPerThread);
}

}  // namespace detail

void Piece::append(const Piece& right) {
  if (right.size_ == 0) return;
  if (size_ == 0) {
    // Copied first: a copy assignment that ran out of memory halfway would leave this piece
    // with the right one's size and some of its elements.
    Piece copy = right;
    *this = std::move(copy);
    return;
  }
  const std::int64_t size = PieceBuilder::add_sizes(size_, right.size_);
  // The cross matches: each prefix minimum of the right piece removes the larger elements of
  // this staircase, then matches when it finds its equal on top. Both are sorted, so one walk
  // down the staircase takes them all.
  std::int64_t cross = 0;
  auto top = staircase_.end();  // one past the top that is left
  for (const std::int64_t minimum : right.minima_) {
    while (top != staircase_.begin() && *(top - 1) > minimum) --top;
    cross += static_cast<std::int64_t>(top != staircase_.begin() && *(top - 1) == minimum);
  }
  // What is left below the right piece's minimum stays, beneath the right piece's staircase;
  // an element equal to that minimum is the right staircase's bottom already.
  const std::int64_t right_minimum = right.minima_.back();
  if (top != staircase_.begin() && *(top - 1) == right_minimum) --top;
  const auto kept = static_cast<std::size_t>(top - staircase_.begin());
  // The right piece's prefix minima below this piece's minimum are prefix minima of the whole.
  const auto new_minima = std::partition_point(right.minima_.begin(), right.minima_.end(),
                                               [&](std::int64_t v) { return v >= minima_.back(); });

  // Room first, so that nothing changes when memory runs out; doubling, so that appending
  // pieces in order copies each element a constant number of times in all.
  make_room(staircase_, kept + right.staircase_.size());
  make_room(minima_, minima_.size() + static_cast<std::size_t>(right.minima_.end() - new_minima));
  staircase_.resize(kept);
  staircase_.insert(staircase_.end(), right.staircase_.begin(), right.staircase_.end());
  minima_.insert(minima_.end(), new_minima, right.minima_.end());
  matches_ += right.matches_ + cross;
  zero_ = zero_ || right.zero_;
  size_ = size;
}

Piece join(const Piece& left, const Piece& right) {
  Piece joined = left;
  joined.append(right);
  return joined;
}

Piece join(Piece&& left, const Piece& right) {
  left.append(right);
  return std::move(left);
}

Piece summarize(std::span<const std::int64_t> values) {
  Piece piece;
  if (values.empty()) return piece;
  Staircase s;
  piece.size_ = static_cast<std::int64_t>(values.size());
  piece.zero_ = std::find(values.begin(), values.end(), 0) != values.end();
  piece.matches_ = s.feed(values);
  piece.minima_ = prefix_minima(values);
  piece.staircase_ = s.elements();
  return piece;
}

std::int64_t count(std::span<const std::int64_t> values, unsigned threads) {
  const std::size_t most = values.size() / kMinPieceValues;
  const unsigned meant = detail::threads_meant(threads, most);
  if (meant == 1 || most < 2) return count(values);
  const std::size_t pieces = detail::pieces_for(meant, most);
  std::vector<detail::Scanned> summaries(pieces);
  // Folded as they come, in order: a piece's prefix minima are freed once folded, and its
  // staircase is what the fold's stack refers to.
  detail::CountFold whole;
  detail::MinimaPool pool(pieces);
  detail::run_jobs(
      pieces, meant,
      [&](std::size_t i) {
        const std::size_t from = values.size() * i / pieces;
        const std::size_t to = values.size() * (i + 1) / pieces;
        summaries[i] = detail::scan_values(values.subspan(from, to - from), &pool);
      },
      [&](std::size_t i) {
        const std::size_t from = values.size() * i / pieces;
        const std::size_t to = values.size() * (i + 1) / pieces;
        std::size_t at = from + summaries[i].resume_at;
        whole.append(summaries[i], [&](std::int64_t& v) {
          if (at == to) return false;
          v = values[at++];
          return true;
        });
        pool.give(std::move(summaries[i].minima));
        return true;
      });
  return whole.count();
}

}  // namespace v3
}  // namespace staircase
