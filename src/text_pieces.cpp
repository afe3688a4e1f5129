// The summaries of blocks of an input text and their joins, and count_text, which folds the
// same blocks with the count alone.
#include "staircase/text_pieces.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "pieces_internal.hpp"
#include "staircase/count.hpp"
#include "staircase/detail/space.hpp"
#include "staircase/staircase.hpp"

namespace staircase {

using detail::BlockRead;
using detail::PieceBuilder;
using detail::Taken;

namespace detail {

BlockRead read_block(std::string_view text, std::int64_t rest_limit, Kernel kernel) {
  BlockRead block;
  Reader reader(text);
  reader.use_kernel(kernel);
  block.first = reader.next();
  if (block.first.status != ReadStatus::ok) {
    block.stop = block.first;
    return block;
  }
  block.stop = {0, ReadStatus::ok};
  if (rest_limit <= 0) return block;
  const ReadResult second = reader.next();
  if (second.status != ReadStatus::ok) {
    block.stop = second;
    return block;
  }
  Staircase s;
  std::vector<std::int64_t> minima = {second.value};
  std::int64_t taken = 1;
  bool zero = false;
  std::int64_t matches = 0;
  {
    // The feeder writes the staircase back when this scope ends.
    Staircase::Feeder feed(s);
    feed(second.value);
    ScanSink<true> sink{feed, &s, &minima, second.value};
    sink.zero = second.value == 0;
    taken += reader.read_into(rest_limit - 1, sink);
    zero = sink.zero;
    matches = sink.matches;
  }
  if (taken < rest_limit) block.stop = reader.failure();
  block.rest = PieceBuilder::scanned(taken, zero, matches, std::move(minima), s);
  return block;
}

}  // namespace detail

namespace {

bool same(ReadResult a, ReadResult b) noexcept {
  return a.status == b.status && (a.status == ReadStatus::end || a.value == b.value);
}

// A whole's values as take_values() sees them: those it holds, `base` of them, and those it
// takes now, gathered apart so that the whole changes in one step, or not at all.
struct Gathered {
  std::int64_t base;
  Piece added;

  [[nodiscard]] std::int64_t size() const noexcept { return base + added.size(); }
  void append(const Piece& piece) { added.append(piece); }
  void append_value(std::int64_t value) { added.append(PieceBuilder::single(value)); }
  void append_zeros(std::int64_t count) { added.append(PieceBuilder::zeros(count)); }
};

}  // namespace

struct TextPiece::State {
  struct Block {
    std::uint64_t index;
    BlockRead read;
  };

  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // > begin
  // With block 0: the count once read, and the values folded up to it.
  bool head = false;
  bool n_known = false;
  std::int64_t n = 0;
  Piece values;
  bool finished = false;
  std::optional<SecondLook> look;
  // Without block 0: the blocks that hold a number, in order, up to the first failed read.
  std::vector<Block> blocks;
  bool failed = false;
  std::int64_t limit = 0;  // a limited summary's limit, else 0

  // The head's count fields, apart from its values: what a fold decides before it changes the
  // values.
  struct Flags {
    bool n_known;
    std::int64_t n;
    bool finished;
    std::optional<SecondLook> look;
  };

  // Folds `block` into the head's `flags` and `gathered` values.
  static void fold(Flags& flags, Gathered& gathered, const Block& block) {
    if (flags.finished || flags.look) return;
    const BlockRead& read = block.read;
    if (read.first.status == ReadStatus::end) return;
    if (!flags.n_known) {
      // The first number of the text: the count.
      const std::int64_t n = detail::count_of(read.first);
      if (n <= 0 || read.first.status != ReadStatus::ok) {
        // A failed count fails every read after it: the values are all 0.
        if (n > 0) gathered.append_zeros(n);
        flags = {true, n, true, std::nullopt};
        return;
      }
      if (read.rest.size() > n) {
        flags.look = SecondLook{block.index, n + 1};
        return;
      }
      gathered.append(read.rest);
      flags.n_known = true;
      flags.n = n;
      if (gathered.size() == n) {
        flags.finished = true;
      } else if (detail::is_failure(read.stop)) {
        detail::take_failure(gathered, n, read.stop);
        flags.finished = true;
      }
      return;
    }
    std::int64_t limit = 0;
    switch (detail::take_values(gathered, flags.n, read, limit)) {
      case Taken::more:
        break;
      case Taken::finished:
        flags.finished = true;
        break;
      case Taken::look:
        flags.look = SecondLook{block.index, limit};
        break;
    }
  }

  [[nodiscard]] Flags flags() const { return {n_known, n, finished, look}; }
  void set(const Flags& f) noexcept {
    n_known = f.n_known;
    n = f.n;
    finished = f.finished;
    look = f.look;
  }

  // The head with the blocks of `right` (not a head) folded in.
  void fold_all(const State& right) {
    Flags f = flags();
    Gathered gathered{values.size(), {}};
    if (right.limit != 0) {
      // The second look this whole waits for: the block again, up to the n-th value, from the
      // state before it.
      f.look.reset();
      for (const Block& block : right.blocks) fold(f, gathered, block);
    } else {
      for (const Block& block : right.blocks) fold(f, gathered, block);
    }
    values.append(gathered.added);  // the one step that may throw
    set(f);
  }

  friend bool operator==(const Block& a, const Block& b) noexcept {
    return a.index == b.index && same(a.read.first, b.read.first) && a.read.rest == b.read.rest &&
           same(a.read.stop, b.read.stop);
  }
  friend bool operator==(const State& a, const State& b) noexcept {
    return a.begin == b.begin && a.end == b.end && a.head == b.head && a.n_known == b.n_known &&
           a.n == b.n && a.values == b.values && a.finished == b.finished && a.look == b.look &&
           a.blocks == b.blocks && a.failed == b.failed && a.limit == b.limit;
  }
};

TextPiece::TextPiece() noexcept = default;
TextPiece::TextPiece(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
TextPiece::TextPiece(const TextPiece& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}
TextPiece::TextPiece(TextPiece&& other) noexcept = default;
TextPiece& TextPiece::operator=(const TextPiece& other) {
  if (this != &other) *this = TextPiece(other);
  return *this;
}
TextPiece& TextPiece::operator=(TextPiece&& other) noexcept = default;
TextPiece::~TextPiece() = default;

bool TextPiece::empty() const noexcept { return !state_; }
std::uint64_t TextPiece::first_block() const noexcept { return state_ ? state_->begin : 0; }
std::uint64_t TextPiece::end_block() const noexcept { return state_ ? state_->end : 0; }
bool TextPiece::holds_count() const noexcept { return state_ && state_->head; }
std::optional<std::int64_t> TextPiece::n() const noexcept {
  if (!state_ || !state_->n_known) return std::nullopt;
  return state_->n;
}
bool TextPiece::finished() const noexcept { return state_ && state_->finished; }
std::optional<SecondLook> TextPiece::second_look() const noexcept {
  return state_ ? state_->look : std::nullopt;
}
bool TextPiece::limited() const noexcept { return state_ && state_->limit != 0; }
bool TextPiece::ends_in_failure() const noexcept { return state_ && state_->failed; }

Piece TextPiece::values() const {
  if (!state_) return {};
  if (state_->head) return state_->values;
  Piece values;
  for (const State::Block& block : state_->blocks) {
    const BlockRead& read = block.read;
    if (detail::is_failure(read.first)) {
      values.append(PieceBuilder::single(read.first.value));
      break;
    }
    values.append(PieceBuilder::single(read.first.value));
    values.append(read.rest);
    if (detail::is_failure(read.stop)) values.append(PieceBuilder::single(read.stop.value));
  }
  return values;
}

std::int64_t TextPiece::size() const noexcept {
  if (!state_) return 0;
  if (state_->head) return state_->values.size();
  std::int64_t size = 0;
  for (const State::Block& block : state_->blocks) {
    size += 1 + block.read.rest.size() +
            static_cast<std::int64_t>(!detail::is_failure(block.read.first) &&
                                      detail::is_failure(block.read.stop));
  }
  return size;
}

bool TextPiece::holds_zero() const noexcept {
  if (!state_) return false;
  if (state_->head) return state_->values.holds_zero();
  return std::any_of(state_->blocks.begin(), state_->blocks.end(), [](const State::Block& b) {
    const BlockRead& read = b.read;
    return read.first.value == 0 || read.rest.holds_zero() ||
           (detail::is_failure(read.stop) && !detail::is_failure(read.first) &&
            read.stop.value == 0);
  });
}

std::int64_t TextPiece::inner_matches() const {
  if (!state_) return 0;
  if (state_->head) return state_->values.inner_matches();
  return values().inner_matches();
}

std::int64_t TextPiece::count() const {
  if (!state_ || !state_->head) {
    throw std::logic_error("staircase::TextPiece::count: the summary does not hold block 0");
  }
  if (state_->look) {
    throw std::logic_error(
        "staircase::TextPiece::count: the whole waits for a second look at block " +
        std::to_string(state_->look->block));
  }
  if (!state_->n_known) return 0;  // no number at all: the count reads as 0
  const std::int64_t n = state_->n;
  if (n <= 0) return n;
  const Piece& values = state_->values;
  const std::int64_t missing = n - values.size();
  if (missing == 0) return values.count();
  // The text ended before the n-th value: the rest are 0, and the first of them matches when a
  // 0 is left on the staircase.
  const auto stair = values.staircase();
  const bool zero_on_stair = std::binary_search(stair.begin(), stair.end(), 0);
  return detail::zero_rule(n, true) -
         (values.inner_matches() + (missing - 1) + static_cast<std::int64_t>(zero_on_stair));
}

void TextPiece::append(const TextPiece& right) {
  if (!right.state_) return;
  if (!state_) {
    *this = right;
    return;
  }
  State& left = *state_;
  const State& r = *right.state_;
  if (r.limit != 0) {
    // A second look: only onto the whole that waits for it.
    if (!left.head || !left.look || left.look->block != r.begin || left.look->limit != r.limit) {
      throw std::invalid_argument(
          "staircase::TextPiece::append: a summary read with a limit joins only the whole that "
          "waits for that second look");
    }
    left.fold_all(r);
    return;
  }
  if (left.limit != 0) {
    throw std::invalid_argument(
        "staircase::TextPiece::append: a summary read with a limit takes nothing on its right");
  }
  if (r.begin != left.end) {
    throw std::invalid_argument("staircase::TextPiece::append: the right summary begins at block " +
                                std::to_string(r.begin) + ", not at block " +
                                std::to_string(left.end) + " where the left ends");
  }
  if (left.head) {
    left.fold_all(r);
  } else if (!left.failed) {
    // Copied first, then moved in: nothing changes when memory runs out.
    std::vector<State::Block> added = r.blocks;
    left.blocks.reserve(left.blocks.size() + added.size());
    std::move(added.begin(), added.end(), std::back_inserter(left.blocks));
    left.failed = r.failed;
  }
  left.end = r.end;
}

TextPiece join(const TextPiece& left, const TextPiece& right) {
  TextPiece joined = left;
  joined.append(right);
  return joined;
}

TextPiece join(TextPiece&& left, const TextPiece& right) {
  left.append(right);
  return std::move(left);
}

bool operator==(const TextPiece& a, const TextPiece& b) noexcept {
  if (!a.state_ || !b.state_) return !a.state_ && !b.state_;
  return *a.state_ == *b.state_;
}

std::size_t next_cut(std::string_view text, std::size_t at) noexcept {
  while (at < text.size() && !detail::is_space(text[at])) ++at;
  return std::min(at, text.size());
}

namespace {

std::unique_ptr<TextPiece::State> summary_of(std::string_view block, std::uint64_t index,
                                             std::int64_t limit) {
  if (index == UINT64_MAX) {
    throw std::invalid_argument("staircase::summarize_text: block index UINT64_MAX");
  }
  auto state = std::make_unique<TextPiece::State>();
  state->begin = index;
  state->end = index + 1;
  const Kernel kernel = best_kernel();
  if (index == 0) {
    // The count first; then at most n values.
    Reader head(block);
    const ReadResult first = head.next();
    const std::int64_t n = detail::count_of(first);
    const std::size_t from = static_cast<std::size_t>(head.consumed());
    TextPiece::State::Block read{0, {}};
    read.read.first = first;
    read.read.stop = first;
    if (first.status == ReadStatus::ok && n > 0) {
      BlockRead values = detail::read_block(block.substr(from), n - 1, kernel);
      // The values' own block: its first number, then the rest, as one piece.
      read.read.stop = values.stop;
      if (values.first.status == ReadStatus::ok) {
        Piece all = PieceBuilder::single(values.first.value);
        all.append(values.rest);
        read.read.rest = std::move(all);
      } else {
        read.read.stop = values.first;
      }
    }
    state->head = true;
    TextPiece::State::Flags flags = state->flags();
    Gathered gathered{0, {}};
    TextPiece::State::fold(flags, gathered, read);
    state->values = std::move(gathered.added);
    state->set(flags);
    return state;
  }
  TextPiece::State::Block read{index, detail::read_block(block, limit - 1, kernel)};
  state->limit = limit == INT64_MAX ? 0 : limit;
  state->failed = detail::is_failure(read.read.stop);
  if (read.read.first.status != ReadStatus::end) state->blocks.push_back(std::move(read));
  return state;
}

}  // namespace

TextPiece summarize_text(std::string_view block, std::uint64_t index) {
  return TextPiece(summary_of(block, index, INT64_MAX));
}

TextPiece summarize_text(std::string_view block, std::uint64_t index, std::int64_t limit) {
  if (index == 0) {
    throw std::invalid_argument("staircase::summarize_text: block 0 needs no second look");
  }
  if (limit < 1 || limit == INT64_MAX) {
    throw std::invalid_argument("staircase::summarize_text: the limit " + std::to_string(limit) +
                                " is not between 1 and INT64_MAX - 1");
  }
  return TextPiece(summary_of(block, index, limit));
}

// The counts over a text.

namespace {

// Fewer bytes than these a piece are not worth a thread.
constexpr std::size_t kMinPieceBytes = std::size_t{1} << 18;

// The values' text, `text` from `start`, cut into pieces at `cuts`: where each piece begins,
// then the end.
std::vector<std::size_t> piece_bounds(std::string_view text, std::size_t start,
                                      std::span<const std::size_t> cuts) {
  std::vector<std::size_t> bounds = {start};
  for (const std::size_t cut : cuts) {
    const std::size_t at = next_cut(text, std::max(cut, bounds.back()));
    if (at > bounds.back() && at < text.size()) bounds.push_back(at);
  }
  bounds.push_back(text.size());
  return bounds;
}

}  // namespace

std::int64_t detail::count_text_cut(std::string_view text, std::span<const std::size_t> cuts,
                                    unsigned threads, Kernel kernel) {
  Reader head(text);
  head.use_kernel(kernel);
  const ReadResult first = head.next();
  const std::int64_t n = count_of(first);
  if (n <= 0) return n;
  // A count that failed (garbage, out of range) fails every read after it: the values are 0.
  if (first.status != ReadStatus::ok) return 0;

  const std::vector<std::size_t> bounds =
      piece_bounds(text, static_cast<std::size_t>(head.consumed()), cuts);
  const std::size_t jobs = bounds.size() - 1;
  const auto block = [&](std::size_t i) {
    return text.substr(bounds[i], bounds[i + 1] - bounds[i]);
  };
  // Each piece reads at most n values; they are folded in order as they come, with the count
  // alone, and the piece that holds the n-th value strictly inside is read again up to it.
  std::vector<BlockRead> read(jobs);
  CountFold whole;
  bool finished = false;
  run_jobs(
      jobs, threads_meant(threads, jobs),
      [&](std::size_t i) { read[i] = read_block(block(i), n - 1, kernel); },
      [&](std::size_t i) {
        std::int64_t limit = 0;
        Taken taken = take_values(whole, n, read[i], limit);
        if (taken == Taken::look) {
          read[i] = read_block(block(i), limit - 1, kernel);
          taken = take_values(whole, n, read[i], limit);
        }
        PieceBuilder::drop_minima(read[i].rest);
        finished = taken == Taken::finished;
        return !finished;
      });
  if (!finished) whole.append_zeros(n - whole.size());
  return whole.count();
}

std::int64_t count_text(std::string_view text, unsigned threads) {
  const std::size_t most = text.size() / kMinPieceBytes;
  const unsigned meant = detail::threads_meant(threads, most);
  if (meant == 1 || most < 2) {
    // One thread needs no pieces: the count itself, as the program takes it.
    Reader reader(text);
    return count_input(reader);
  }
  const std::size_t pieces = detail::pieces_for(meant, most);
  std::vector<std::size_t> cuts;
  cuts.reserve(pieces - 1);
  for (std::size_t i = 1; i < pieces; ++i) cuts.push_back(text.size() / pieces * i);
  return detail::count_text_cut(text, cuts, meant, best_kernel());
}

}  // namespace staircase
