// What the counts in pieces and the text pieces share: pieces built from parts, the count-only
// fold, the threads, a block of text read, and the rules by which a whole takes a block's
// values. Not installed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "reading/stream_rules.hpp"
#include "scanning/staircase_keys.hpp"
#include "staircase/kernel.hpp"
#include "staircase/pieces.hpp"
#include "staircase/reader.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// Builds the pieces that do not come from a stretch in memory: runs of zeros, single values,
// and the values read from a text; and lets the counts drop what they no longer need.
class PieceBuilder {
 public:
  // `count` zeros: all but the first are matches, whatever came before.
  static Piece zeros(std::int64_t count);
  static Piece single(std::int64_t value);
  // The summary of values fed to `s` from empty: `minima` were collected on the way.
  static Piece scanned(std::int64_t size, bool zero, std::int64_t matches,
                       std::vector<std::int64_t>&& minima, const Staircase& s);
  // Checked sum of two sizes: throws std::overflow_error beyond INT64_MAX.
  static std::int64_t add_sizes(std::int64_t a, std::int64_t b);
};

inline std::int64_t add_sizes(std::int64_t a, std::int64_t b) {
  return PieceBuilder::add_sizes(a, b);
}

// A stretch of values scanned from an empty staircase, for the counts: a piece's summary with
// its staircase kept where the scan left it, not copied out.
struct Scanned {
  std::int64_t values = 0;
  bool zero = false;
  std::int64_t matches = 0;
  std::vector<std::int64_t> minima;  // descending
  Staircase staircase;
  // Where the counts stopped keeping prefix minima (past kKeptMinima of them, falling values):
  // the values from `resume_at` on (an index into the values, or a byte offset into the block's
  // text), `resume_taken` values in, hold the rest of them, each below the last kept. The fold
  // reads on from there only while the staircase it folds into still has elements that they
  // could take off or match.
  bool cut = false;
  std::size_t resume_at = 0;
  std::int64_t resume_taken = 0;

  [[nodiscard]] std::int64_t size() const noexcept { return values; }
  // The Piece, for the text pieces: the staircase copied out.
  [[nodiscard]] Piece piece() &&;
};

// Buffers for prefix minima, given back once their stretch is folded, so that the stretches
// after it write into memory already in use rather than into fresh pages (falling values are
// all prefix minima).
class MinimaPool {
 public:
  [[nodiscard]] std::vector<std::int64_t> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    std::vector<std::int64_t> minima = std::move(free_.back());
    free_.pop_back();
    minima.clear();
    return minima;
  }
  void give(std::vector<std::int64_t>&& minima) noexcept {
    std::vector<std::int64_t> taken = std::move(minima);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < free_.capacity()) free_.push_back(std::move(taken));
  }
  explicit MinimaPool(std::size_t most) { free_.reserve(most); }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::int64_t>> free_;  // never grows: give() stays noexcept
};

// The prefix minima a stretch keeps for the counts before it stops keeping them.
inline constexpr std::size_t kKeptMinima = std::size_t{1} << 12;

// The summary of values in memory, scanned in batches as the reader hands them over; its
// prefix minima go into a buffer from `pool` when there is one, at most about kKeptMinima.
[[nodiscard]] Scanned scan_values(std::span<const std::int64_t> values, MinimaPool* pool = nullptr);

// The count of stretches joined in order, without the joined summary: the staircase of
// everything folded is a stack of segments, each a part of one folded stretch's own staircase
// (which must outlive the fold), cut down as the later stretches' prefix minima take elements
// off its top. Folding a stretch costs its prefix minima and what they remove; nothing is
// copied.
class CountFold {
 public:
  // `more(v)` gives the stretch's values from its `resume_at` on, one a call, false when they
  // have run out; it is called only for a stretch that is `cut`.
  template <class More>
  void append(const Scanned& piece, More&& more);
  void append(const Scanned& piece) {
    append(piece, [](std::int64_t&) { return false; });
  }
  void append_value(std::int64_t value);
  void append_zeros(std::int64_t count);
  [[nodiscard]] std::int64_t size() const noexcept { return size_; }
  [[nodiscard]] std::int64_t count() const noexcept { return zero_rule(size_, zero_) - matches_; }

 private:
  struct Segment {
    const Key* begin;
    std::size_t size;
  };
  // Takes off the elements above `k`; returns whether its equal is then on top.
  bool settle(Key k) noexcept;
  void push(const Key* begin, std::size_t size);
  void room_on_stack();

  std::vector<Segment> stack_;  // bottom first
  std::deque<Key> own_;         // the single values and zeros folded, which no stretch holds
  std::int64_t size_ = 0;
  std::int64_t matches_ = 0;
  bool zero_ = false;
};

template <class More>
void CountFold::append(const Scanned& piece, More&& more) {
  if (piece.size() == 0) return;
  const std::int64_t size = add_sizes(size_, piece.size());
  room_on_stack();  // first: nothing changes when memory runs out
  // As Piece::append: each prefix minimum takes off the larger elements, then matches when it
  // finds its equal on top; the one equal to the stretch's minimum (its staircase's bottom)
  // goes, being in its staircase already.
  std::int64_t cross = 0;
  for (const std::int64_t minimum : piece.minima)
    cross += static_cast<std::int64_t>(settle(key(minimum)));
  const std::span<const Key> keys = StaircaseKeys::of(piece.staircase);
  const Key bottom = keys.front();
  if (piece.cut) {
    // The prefix minima not kept: only those at or above what is left on the stack can take
    // anything off it or match.
    std::int64_t low = piece.minima.back();
    std::int64_t v = 0;
    while (!stack_.empty() && stack_.back().begin[stack_.back().size - 1] >= bottom && more(v)) {
      if (v < low) {
        low = v;
        cross += static_cast<std::int64_t>(settle(key(v)));
      }
    }
  }
  if (!stack_.empty() && stack_.back().begin[stack_.back().size - 1] == bottom) {
    if (--stack_.back().size == 0) stack_.pop_back();
  }
  push(keys.data(), keys.size());
  matches_ += piece.matches + cross;
  zero_ = zero_ || piece.zero;
  size_ = size;
}

// How many threads a call on `threads` (0: as many as this process may run on) starts for
// `jobs` jobs: never more than the CPUs this process may run on, nor than the jobs.
[[nodiscard]] unsigned cpus_allowed() noexcept;
[[nodiscard]] unsigned threads_meant(unsigned threads, std::size_t jobs) noexcept;
// How many pieces to cut an input into for `threads` threads, `most` at the most.
[[nodiscard]] std::size_t pieces_for(unsigned threads, std::size_t most);

// Runs job(i) for each i below `jobs` on up to `threads` threads, the calling thread among
// them, each taking the next job not yet taken, so that a thread slowed down (by a busy core)
// takes fewer; where a thread cannot be started, the threads there are take its jobs. After
// each job, whichever thread finds the jobs from the next unfolded one on done calls fold(i)
// for them, in order, one thread at a time; fold returns false when nothing after it is
// needed. When a job or a fold throws, or a fold says so, the threads stop taking jobs, and
// the exception of the first job in order is rethrown once all have ended.
template <class Job, class Fold>
void run_jobs(std::size_t jobs, unsigned threads, Job&& job, Fold&& fold) {
  const std::size_t workers = std::min<std::size_t>(jobs, std::max(1U, threads));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  // One slot a job, so that a job's error has its own place whoever runs it.
  std::vector<std::exception_ptr> errors(jobs);
  std::vector<char> done(jobs, 0);  // guarded by `folding`
  std::size_t folded = 0;           // guarded by `folding`
  std::mutex folding;
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs && !stop.load(std::memory_order_relaxed); i = next++) {
      try {
        job(i);
      } catch (...) {
        errors[i] = std::current_exception();
        stop = true;
        return;
      }
      const std::lock_guard<std::mutex> lock(folding);
      done[i] = 1;
      for (; folded < jobs && done[folded] != 0 && !stop; ++folded) {
        try {
          if (!fold(folded)) stop = true;
        } catch (...) {
          errors[folded] = std::current_exception();
          stop = true;
        }
      }
    }
  };
  {
    std::vector<std::jthread> started;
    started.reserve(workers);
    for (std::size_t worker = 1; worker < workers; ++worker) {
      try {
        started.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
  }  // joins the threads
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// A block of text read: its first read (the count, where the block holds it), then the summary
// of the values after it, and how their reads ended. `Rest` is a Piece or Scanned.
template <class Rest>
struct BlockOf {
  // ok, a failure, or `end` when the block holds no number (then the rest is empty).
  ReadResult first{0, ReadStatus::end};
  Rest rest;
  // {0, ok} when the block read as many numbers as it was allowed; otherwise the read that
  // stopped it: `end` where its text ran out, or the failure that makes every later value 0.
  // A failed first read is its own stop.
  ReadResult stop{0, ReadStatus::end};
};
using BlockRead = BlockOf<Piece>;
using ScannedBlock = BlockOf<Scanned>;

// Reads at most `limit` numbers (limit >= 1) from `text`: the first alone, the rest at most
// `rest_limit` (at most limit - 1) into a piece.
[[nodiscard]] ScannedBlock read_block(std::string_view text, std::int64_t rest_limit, Kernel kernel,
                                      MinimaPool* pool = nullptr);
// The same, with the rest as a Piece.
[[nodiscard]] BlockRead read_piece_block(std::string_view text, std::int64_t rest_limit,
                                         Kernel kernel);

[[nodiscard]] inline bool is_failure(ReadResult r) noexcept {
  return r.status == ReadStatus::invalid || r.status == ReadStatus::out_of_range;
}

// What a whole that has the count n takes from a block: its values up to the n-th, and after a
// failed read the bound (out of range) and zeros up to n. `Whole` is a Piece or a CountFold.
enum class Taken : std::uint8_t {
  more,      // all the block's values; the n-th is still to come
  finished,  // the n-th value taken: nothing after counts
  look,      // the block holds the n-th value strictly inside: read it again, `limit` numbers
};

template <class Whole>
void take_failure(Whole& whole, std::int64_t n, ReadResult failure) {
  const AfterFailure after = after_failure(failure, n - whole.size());
  if (after.has_value) whole.append_value(after.value);
  whole.append_zeros(after.zeros);
}

// The block's first read is a value here (the count came before it). Changes nothing when it
// returns Taken::look, with `limit` set: the numbers of the block that hold the n-th value.
// `more` reads on where a Scanned rest was cut (CountFold::append).
template <class Whole, class Rest, class More>
Taken take_values(Whole& whole, std::int64_t n, const BlockOf<Rest>& block, std::int64_t& limit,
                  More&& more) {
  if (block.first.status == ReadStatus::end) return Taken::more;
  const std::int64_t missing = n - whole.size();
  if (is_failure(block.first)) {
    take_failure(whole, n, block.first);
    return Taken::finished;
  }
  if (missing == 1) {
    whole.append_value(block.first.value);
    return Taken::finished;
  }
  if (block.rest.size() > missing - 1) {
    limit = missing;
    return Taken::look;
  }
  whole.append_value(block.first.value);
  whole.append(block.rest, more);
  if (whole.size() == n) return Taken::finished;
  if (is_failure(block.stop)) {
    take_failure(whole, n, block.stop);
    return Taken::finished;
  }
  return Taken::more;
}

template <class Whole, class Rest>
Taken take_values(Whole& whole, std::int64_t n, const BlockOf<Rest>& block, std::int64_t& limit) {
  return take_values(whole, n, block, limit, [](std::int64_t&) { return false; });
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
