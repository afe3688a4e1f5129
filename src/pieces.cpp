#include "staircase/pieces.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "staircase/count.hpp"
#include "staircase/detail/space.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
namespace detail {

// Builds the pieces that do not come from a stretch in memory: runs of zeros, single values,
// and the values read from a text.
class PieceBuilder {
 public:
  // `count` zeros: all but the first are matches, whatever came before.
  static Piece zeros(std::int64_t count) {
    Piece piece;
    if (count <= 0) return piece;
    piece.size_ = count;
    piece.matches_ = count - 1;
    piece.zero_ = true;
    piece.minima_ = {0};
    piece.staircase_ = {0};
    return piece;
  }

  static Piece single(std::int64_t value) {
    Piece piece;
    piece.size_ = 1;
    piece.zero_ = value == 0;
    piece.minima_ = {value};
    piece.staircase_ = {value};
    return piece;
  }

  // The summary of values fed to `s` from empty: `minima` were collected on the way.
  static Piece scanned(std::int64_t size, bool zero, std::int64_t matches,
                       std::vector<std::int64_t>&& minima, const Staircase& s) {
    Piece piece;
    piece.size_ = size;
    piece.zero_ = zero;
    piece.matches_ = matches;
    piece.minima_ = std::move(minima);
    piece.staircase_ = s.elements();
    return piece;
  }
};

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

// Whether any of `values` is 0. Out of line: few batches need it, and the sink that calls it
// stays small enough to inline into the reading loop.
[[gnu::noinline]] bool holds_zero(std::span<const std::int64_t> values) {
  return std::find(values.begin(), values.end(), 0) != values.end();
}

// Where a piece's reader puts its values: the count's own way (each value to the scan as it is
// read, a look for a 0 where a batch's shape allows one), and the prefix minima on the side.
// A batch can only hold new minima when the staircase's bottom, the minimum so far, fell.
struct PieceSink {
  Staircase::Feeder& feed;
  const Staircase& s;
  std::vector<std::int64_t>& minima;
  std::int64_t minimum;
  bool zero = false;
  std::int64_t matches = 0;

  void value(std::int64_t v) {
    zero |= v == 0;
    matches += static_cast<std::int64_t>(feed(v));
    if (v < minimum) [[unlikely]] {
      new_minimum(v);
    }
  }
  void values(std::span<const std::int64_t> vs) {
    const Staircase::Feeder::BatchShape shape = Staircase::Feeder::shape_of(vs);
    matches += feed(vs, shape);
    if (!zero && shape.may_hold(0)) [[unlikely]] {
      zero = holds_zero(vs);
    }
    if (s.smallest() < minimum) [[unlikely]] {
      new_minima(vs);
    }
  }

  void new_minimum(std::int64_t v) {
    minima.push_back(v);
    minimum = v;
  }
  [[gnu::noinline]] void new_minima(std::span<const std::int64_t> vs) {
    for (const std::int64_t v : vs) {
      if (v < minimum) new_minimum(v);
    }
  }
};

// A piece of the values' text, read: its summary, and how its reads ended.
struct TextPiece {
  Piece piece;
  // {0, ok} when the piece read as many values as it was allowed; otherwise the read that
  // stopped it: `end` where its text ran out, or the failure that makes every later value 0.
  ReadResult stop{0, ReadStatus::ok};
};

// Reads at most `limit` values from `text`.
TextPiece read_piece(std::string_view text, std::int64_t limit, Kernel kernel) {
  TextPiece result;
  if (limit <= 0) return result;
  Reader reader(text);
  reader.use_kernel(kernel);
  const ReadResult first = reader.next();
  if (first.status != ReadStatus::ok) {
    result.stop = first;
    return result;
  }
  Staircase s;
  std::vector<std::int64_t> minima = {first.value};
  std::int64_t taken = 1;
  bool zero = false;
  std::int64_t matches = 0;
  {
    // The feeder writes the staircase back when this scope ends.
    Staircase::Feeder feed(s);
    feed(first.value);
    PieceSink sink{feed, s, minima, first.value};
    sink.zero = first.value == 0;
    taken += reader.read_into(limit - 1, sink);
    zero = sink.zero;
    matches = sink.matches;
  }
  if (taken < limit) result.stop = reader.failure();
  result.piece = PieceBuilder::scanned(taken, zero, matches, std::move(minima), s);
  return result;
}

unsigned threads_meant(unsigned threads) {
  if (threads != 0) return threads;
  return std::max(1U, std::thread::hardware_concurrency());
}

// Runs job(i) for each i below `jobs`, on up to `threads` threads, the calling thread among
// them, each taking the next job not yet taken, so that a thread slowed down (by a busy core)
// takes fewer; rethrows the first exception a job threw. Where a thread cannot be started, the
// threads there are take its jobs.
template <class Job>
void run_jobs(std::size_t jobs, unsigned threads, Job&& job) {
  const std::size_t workers = std::min<std::size_t>(jobs, std::max(1U, threads));
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors(workers);
  const auto work = [&](std::size_t worker) {
    try {
      for (std::size_t i = next++; i < jobs; i = next++) job(i);
    } catch (...) {
      errors[worker] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> started;
    started.reserve(workers);
    for (std::size_t worker = 1; worker < workers; ++worker) {
      try {
        started.emplace_back(work, worker);
      } catch (const std::system_error&) {
        break;
      }
    }
    work(0);
  }  // joins the threads
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// Fewer values or bytes than these a piece are not worth a thread: its start-up would cost a
// good part of what it saves.
constexpr std::size_t kMinPieceValues = std::size_t{1} << 16;
constexpr std::size_t kMinPieceBytes = std::size_t{1} << 18;
// Pieces a thread, where the input is large enough: threads that finish early take more.
constexpr std::size_t kPiecesPerThread = 4;

// How many pieces to cut an input into for `threads` threads, `most` at the most.
std::size_t pieces_for(unsigned threads, std::size_t most) {
  return std::min(most, std::min<std::size_t>(most, threads) * kPiecesPerThread);
}

// Where a piece's text may start: at white space, which no number holds, so that each piece
// reads the very numbers the whole text holds there. The first white space at or after `at`.
std::size_t space_at_or_after(std::string_view text, std::size_t at) {
  while (at < text.size() && !detail::is_space(text[at])) ++at;
  return at;
}

// The values' text, `text` from `start`, cut into pieces at `cuts`: where each piece begins,
// then the end.
std::vector<std::size_t> piece_bounds(std::string_view text, std::size_t start,
                                      std::span<const std::size_t> cuts) {
  std::vector<std::size_t> bounds = {start};
  for (const std::size_t cut : cuts) {
    const std::size_t at = space_at_or_after(text, std::max(cut, bounds.back()));
    if (at > bounds.back() && at < text.size()) bounds.push_back(at);
  }
  bounds.push_back(text.size());
  return bounds;
}

// Joins the pieces read, in order, into the summary of the n values: the piece that holds the
// n-th value is cut there (read again up to it), and after a failed read every value is 0.
Piece join_read(std::string_view text, std::span<const std::size_t> bounds,
                std::vector<TextPiece>& read, std::int64_t n, Kernel kernel) {
  Piece whole;
  for (std::size_t i = 0; i < read.size() && whole.size() < n; ++i) {
    const std::int64_t wanted = n - whole.size();
    if (read[i].piece.size() > wanted) {
      read[i] = read_piece(text.substr(bounds[i], bounds[i + 1] - bounds[i]), wanted, kernel);
    }
    whole.append(read[i].piece);
    if (whole.size() == n) break;  // a failure after the n-th value changes nothing
    const ReadResult stop = read[i].stop;
    if (stop.status == ReadStatus::ok || stop.status == ReadStatus::end) continue;
    // A failure before the n-th value: a number out of range is stored as its bound, a value of
    // its own; garbage is stored as 0. Every value after it is 0.
    if (stop.status == ReadStatus::out_of_range) whole.append(PieceBuilder::single(stop.value));
    break;
  }
  whole.append(PieceBuilder::zeros(n - whole.size()));
  return whole;
}

}  // namespace

void Piece::append(const Piece& right) {
  if (right.size_ == 0) return;
  if (size_ == 0) {
    // Copied first: a copy assignment that ran out of memory halfway would leave this piece
    // with the right one's size and some of its elements.
    Piece copy = right;
    *this = std::move(copy);
    return;
  }
  if (size_ > INT64_MAX - right.size_) {
    throw std::overflow_error("staircase::join: the pieces hold more than INT64_MAX values");
  }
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

  // Room first, so that nothing changes when memory runs out.
  staircase_.reserve(kept + right.staircase_.size());
  minima_.reserve(minima_.size() + static_cast<std::size_t>(right.minima_.end() - new_minima));
  staircase_.resize(kept);
  staircase_.insert(staircase_.end(), right.staircase_.begin(), right.staircase_.end());
  minima_.insert(minima_.end(), new_minima, right.minima_.end());
  matches_ += right.matches_ + cross;
  zero_ = zero_ || right.zero_;
  size_ += right.size_;
}

Piece join(const Piece& left, const Piece& right) {
  Piece joined = left;
  joined.append(right);
  return joined;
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
  const unsigned meant = threads_meant(threads);
  const std::size_t most = values.size() / kMinPieceValues;
  if (meant == 1 || most < 2) return count(values);
  const std::size_t pieces = pieces_for(meant, most);
  std::vector<Piece> summaries(pieces);
  run_jobs(pieces, meant, [&](std::size_t i) {
    const std::size_t from = values.size() * i / pieces;
    const std::size_t to = values.size() * (i + 1) / pieces;
    summaries[i] = summarize(values.subspan(from, to - from));
  });
  Piece whole;
  for (const Piece& piece : summaries) whole.append(piece);
  return whole.count();
}

std::int64_t detail::count_text_cut(std::string_view text, std::span<const std::size_t> cuts,
                                    unsigned threads, Kernel kernel) {
  Reader head(text);
  head.use_kernel(kernel);
  const ReadResult first = head.next();
  const std::int64_t n = first.status == ReadStatus::end ? 0 : first.value;
  if (n <= 0) return n;
  // A count that failed (garbage, out of range) fails every read after it: the values are 0.
  if (first.status != ReadStatus::ok) return PieceBuilder::zeros(n).count();

  const std::vector<std::size_t> bounds =
      piece_bounds(text, static_cast<std::size_t>(head.consumed()), cuts);
  std::vector<TextPiece> read(bounds.size() - 1);
  run_jobs(read.size(), threads_meant(threads), [&](std::size_t i) {
    read[i] = read_piece(text.substr(bounds[i], bounds[i + 1] - bounds[i]), n, kernel);
  });
  return join_read(text, bounds, read, n, kernel).count();
}

std::int64_t count_text(std::string_view text, unsigned threads) {
  const unsigned meant = threads_meant(threads);
  const std::size_t most = text.size() / kMinPieceBytes;
  if (meant == 1 || most < 2) {
    // One thread needs no pieces: the count itself, as the program takes it.
    Reader reader(text);
    return count_input(reader);
  }
  const std::size_t pieces = pieces_for(meant, most);
  std::vector<std::size_t> cuts;
  cuts.reserve(pieces - 1);
  for (std::size_t i = 1; i < pieces; ++i) cuts.push_back(text.size() / pieces * i);
  return detail::count_text_cut(text, cuts, meant, best_kernel());
}

}  // namespace staircase
