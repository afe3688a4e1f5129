// The summaries of blocks of an input text and their joins, and count_text, which folds the
// same blocks with the count alone.
#include "staircase/text_pieces.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "pieces/count_text_cut.hpp"
#include "pieces/little_endian.hpp"
#include "pieces/pieces_internal.hpp"
#include "reading/reader_inl.hpp"
#include "reading/space.hpp"
#include "staircase/count.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
// Reads the numbers of a text whose first number is the count n and whose next n numbers are the
// values. read_block scans one block into its first number, the rest and the reason it stopped;
// summarize_text wraps that in a TextPiece, and append joins neighbouring pieces. A piece that
// holds block 0 folds what joins it into one set of values, while the others only collect blocks
// until they meet it. When a block runs past the n-th value, the whole records a second look and
// takes that block again, read with a limit. to_bytes and from_bytes carry a piece through a byte
// form, and count_text takes the count directly, cutting a large text for several threads.
inline namespace v3 {

using detail::BlockRead;
using detail::PieceBuilder;
using detail::Scanned;
using detail::ScannedBlock;
using detail::Taken;

namespace detail {

// Reads the first number, then at most rest_limit more. The result's stop says why reading ended:
// ok when the limit did it, otherwise the read that found the end or failed. A pool lends storage
// for the minima and also allows them to be cut short; without one the rest is read in a single
// call.
ScannedBlock read_block(std::string_view text, std::int64_t rest_limit, Kernel kernel,
                        MinimaPool* pool) {
  ScannedBlock block;
  Reader reader(text);
  reader.use_kernel(kernel);
  block.first = reader.next();
  if (block.first.status != ReadStatus::ok) {
    // A block whose first read gives no number has that same read as its stop, and an empty rest.
    // from_bytes holds failed blocks to this rule.
    block.stop = block.first;
    return block;
  }
  block.stop = {0, ReadStatus::ok};
  // The first number was all that was asked for, so stop stays ok although more text may follow. A
  // second look with limit 1 ends here.
  if (rest_limit <= 0) return block;
  const ReadResult second = reader.next();
  if (second.status != ReadStatus::ok) {
    block.stop = second;
    return block;
  }
  Scanned& rest = block.rest;
  // The reservation takes the smaller of what the limit allows and what the text can hold: the 7
  // bytes of "1 2 3 4" give 7 / 2 + 1 = 4 values.
  if (pool != nullptr) {
    rest.minima = pool->take();
    // At most one value every two bytes.
    StaircaseKeys::reserve(rest.staircase,
                           static_cast<std::size_t>(std::min<std::int64_t>(
                               rest_limit, static_cast<std::int64_t>(text.size() / 2 + 1))));
  }
  // The second number seeds the minima, the staircase and the sink's running minimum, which is why
  // it is read apart from the others and taken starts at 1.
  rest.minima.push_back(second.value);
  std::int64_t taken = 1;
  {
    // The feeder writes the staircase back when this scope ends.
    detail::Feeder feed(rest.staircase);
    feed(second.value);
    ScanSink<true> sink{feed, &rest.minima, second.value};
    sink.zero = second.value == 0;
    if (pool == nullptr) {
      taken += detail::ReaderAccess::read_into(reader, rest_limit - 1, sink);
    } else {
      // In stretches, so that the minima can stop being kept between two of them, where the
      // reader's place in the text says where the rest resumes.
      constexpr std::int64_t kStretch = std::int64_t{1} << 14;
      // With rest_limit 40000, taken goes from 1 to 16385, 32769 and 40000, and the next wanted is
      // 0, which ends the loop.
      for (;;) {
        // Tested before a stretch is read, so resume_at and resume_taken describe the same place:
        // the bytes consumed and the values taken up to there. count_text_cut starts its second
        // reader from this pair, so they must be set together. No value is below INT64_MIN, so
        // with that minimum the sink finds no new one.
        if (!rest.cut && rest.minima.size() >= kKeptMinima) {
          rest.cut = true;
          rest.resume_at = static_cast<std::size_t>(reader.consumed());
          rest.resume_taken = taken;
          sink.minimum = INT64_MIN;
        }
        const std::int64_t wanted = std::min(kStretch, rest_limit - taken);
        if (wanted <= 0) break;
        const std::int64_t got = detail::ReaderAccess::read_into(reader, wanted, sink);
        taken += got;
        // Fewer values than wanted means that the reader met the end or a failed read, so another
        // stretch would bring nothing.
        if (got < wanted) break;
      }
    }
    rest.zero = sink.zero;
    rest.matches = sink.matches;
  }
  if (pool != nullptr) StaircaseKeys::trim(rest.staircase);
  rest.values = taken;
  // Only a shortfall asks the reader for its reason. When exactly rest_limit values were taken,
  // stop stays ok even if the text ends right there.
  if (taken < rest_limit) block.stop = reader.failure();
  return block;
}

BlockRead read_piece_block(std::string_view text, std::int64_t rest_limit, Kernel kernel) {
  ScannedBlock scanned = read_block(text, rest_limit, kernel);
  return {scanned.first, std::move(scanned.rest).piece(), scanned.stop};
}

}  // namespace detail

namespace {

// Two reads at the end are equal whatever their values, since an end carries no number. Otherwise
// both status and value must agree.
bool same(ReadResult a, ReadResult b) noexcept {
  return a.status == b.status && (a.status == ReadStatus::end || a.value == b.value);
}

// A whole's values as take_values() sees them: those it holds, `base` of them, and those it
// takes now, gathered apart so that the whole changes in one step, or not at all.
struct Gathered {
  // Only the number of values already held is needed, since take_values asks for size() and
  // appends. The held Piece itself is not touched until fold_all joins added to it.
  std::int64_t base;
  Piece added;

  [[nodiscard]] std::int64_t size() const noexcept { return base + added.size(); }
  void append(const Piece& piece) { added.append(piece); }
  template <class More>
  void append(const Piece& piece, More&& /*more*/) {
    added.append(piece);
  }
  void append_value(std::int64_t value) { added.append(PieceBuilder::single(value)); }
  void append_zeros(std::int64_t count) { added.append(PieceBuilder::zeros(count)); }
};

}  // namespace

// A state is one of two kinds. A head starts at block 0 and keeps the count and a single Piece of
// values, with no blocks. The other kind keeps its blocks unfolded, because until the count is
// known nobody can say which of their numbers are wanted.
struct TextPiece::State {
  struct Block {
    std::uint64_t index;
    BlockRead read;
  };

  // The blocks covered are begin up to but not including end. Blocks without a number count in
  // this range even though they are not kept in blocks.
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // > begin
  // With block 0: the count once read, and the values folded up to it.
  bool head = false;
  // False in a head as long as its blocks held no number, and also while it waits for a second
  // look at the block that holds the count.
  bool n_known = false;
  std::int64_t n = 0;
  Piece values;
  // Set once later text cannot change the values: n of them are held, a failed read has settled
  // them, or the count is 0 or less. Later blocks then only move end.
  bool finished = false;
  // Names the block to be read again and how many of its numbers to read. While it is set, fold
  // ignores ordinary blocks, which is right because the n-th value lies inside the named block.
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
    // A block with no number adds nothing and leaves the search for the count where it was.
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
      // The limit counts the number n itself too. For "3 1 2 4 5" the rest has 4 values where 3
      // are wanted, so the look asks for 4 numbers. n_known stays false on purpose: the second
      // reading brings 3 again as its first number, then 1 2 4, and finishes the whole.
      if (read.rest.size() > n) {
        flags.look = SecondLook{block.index, n + 1};
        return;
      }
      gathered.append(read.rest);
      flags.n_known = true;
      flags.n = n;
      // With n values held, the stop no longer matters, so this is tested before the failure. If
      // the block merely ended, the whole stays open for the next one.
      if (gathered.size() == n) {
        flags.finished = true;
      } else if (detail::is_failure(read.stop)) {
        detail::take_failure(gathered, n, read.stop);
        flags.finished = true;
      }
      return;
    }
    // Set by take_values when it answers look, and read only then. It includes the block's first
    // number, as the limit in the branch above does.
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
  // The block range and the way numbers lie in blocks are compared too, so two pieces with the
  // same numbers but different cuts can differ.
  friend bool operator==(const State& a, const State& b) noexcept {
    return a.begin == b.begin && a.end == b.end && a.head == b.head && a.n_known == b.n_known &&
           a.n == b.n && a.values == b.values && a.finished == b.finished && a.look == b.look &&
           a.blocks == b.blocks && a.failed == b.failed && a.limit == b.limit;
  }
};

TextPiece::TextPiece() noexcept = default;
TextPiece::TextPiece(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
// Copies the state itself, so that appending to one piece does not change the other.
TextPiece::TextPiece(const TextPiece& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}
TextPiece::TextPiece(TextPiece&& other) noexcept = default;
TextPiece& TextPiece::operator=(const TextPiece& other) {
  // The copy is made in full before it is moved in, so a failed allocation leaves this piece as it
  // was.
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

// For a piece without block 0, the numbers are joined in text order, with a failed read standing
// as one value. A block that read 5 and 3 and then met garbage gives 5, 3, 0. Its first number may
// turn out to be the count once the piece is joined to a head.
Piece TextPiece::values() const {
  if (!state_) return {};
  if (state_->head) return state_->values;
  Piece values;
  for (const State::Block& block : state_->blocks) {
    const BlockRead& read = block.read;
    // A failed first read is also the block's stop, so going on to the lines below would add its
    // value twice.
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
    // Counts what values() would build without building it: the first number, the rest, and one
    // more for a failed stop. The stop is left out when the first read itself failed, as both are
    // then the same read, so a block of garbage alone has size 1.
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
    // A garbage read has the value 0 and so counts as a zero here. The stop is looked at only if
    // it is a failure, since at an end its value means nothing.
    return read.first.value == 0 || read.rest.holds_zero() ||
           (detail::is_failure(read.stop) && !detail::is_failure(read.first) &&
            read.stop.value == 0);
  });
}

std::int64_t TextPiece::inner_matches() const {
  if (!state_) return 0;
  if (state_->head) return state_->values.inner_matches();
  // Without a head there is no joined Piece to ask, so this builds one on each call.
  return values().inner_matches();
}

// Needs block 0 and no pending second look, and throws std::logic_error otherwise. A whole that is
// not finished is still accepted: the values that have not come are taken as 0, as though the text
// ended here.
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
  // Not negative, since fold never lets the values pass n. With n = 5 and 2 values held, 3 are
  // missing: the second and third padding zeros match the zero before them, which is the missing -
  // 1 = 2 below, and only the first depends on the staircase.
  const std::int64_t missing = n - values.size();
  if (missing == 0) return values.count();
  // The text ended before the n-th value: the rest are 0, and the first of them matches when a
  // 0 is left on the staircase.
  const auto stair = values.staircase();
  const bool zero_on_stair = std::binary_search(stair.begin(), stair.end(), 0);
  return detail::zero_rule(n, true) -
         (values.inner_matches() + (missing - 1) + static_cast<std::int64_t>(zero_on_stair));
}

// The right piece must begin where the left ends, except for a second look, which goes back to a
// block the left already covers. An empty piece on either side changes nothing in the other.
void TextPiece::append(const TextPiece& right) {
  if (!right.state_) return;
  if (!state_) {
    *this = right;
    return;
  }
  State& left = *state_;
  const State& r = *right.state_;
  // Block and limit must both agree with the pending look, so that the numbers folded are exactly
  // those the whole asked for. end is not moved, because the block was counted when it was first
  // appended.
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
  // With a gap or an overlap, numbers would be lost or taken twice, so only direct neighbours
  // join.
  if (r.begin != left.end) {
    throw std::invalid_argument("staircase::TextPiece::append: the right summary begins at block " +
                                std::to_string(r.begin) + ", not at block " +
                                std::to_string(left.end) + " where the left ends");
  }
  // After a failed read, a piece without a head drops the blocks that follow, as no later read can
  // succeed. end still moves below, so that the next neighbour fits.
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

void TextPiece::append(TextPiece&& right) {
  if (!right.state_) return;
  if (!state_) {
    state_ = std::move(right.state_);
    return;
  }
  State& left = *state_;
  State& r = *right.state_;
  // Only two plain neighbours without a head can hand over their blocks. In the other cases the
  // copying append does the work or throws, and right keeps its state.
  if (left.head || left.limit != 0 || r.limit != 0 || r.begin != left.end) {
    append(static_cast<const TextPiece&>(right));  // folds, or refuses
    return;
  }
  if (!left.failed) {
    left.blocks.reserve(left.blocks.size() + r.blocks.size());  // first: may throw
    std::move(r.blocks.begin(), r.blocks.end(), std::back_inserter(left.blocks));
    left.failed = r.failed;
  }
  left.end = r.end;
  // The blocks have been moved out, so right is made empty rather than left with hollow ones.
  right.state_.reset();
}

// Works in place on left and moves the result out, so the blocks already gathered are not copied.
// If append refuses the pair, left has not been moved from.
TextPiece join(TextPiece&& left, TextPiece&& right) {
  left.append(std::move(right));
  return std::move(left);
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

// Moves a cut forward to the next space, so that no number is split. In "12 345 6" a cut at 4
// becomes 6, and a cut at 2 is already on a space and stays. A position past the end gives the
// text's size.
std::size_t next_cut(std::string_view text, std::size_t at) noexcept {
  while (at < text.size() && !detail::is_space(text[at])) ++at;
  return std::min(at, text.size());
}

namespace {

std::unique_ptr<TextPiece::State> summary_of(std::string_view block, std::uint64_t index,
                                             std::int64_t limit) {
  // end is index + 1, which would wrap to 0 for this index.
  if (index == UINT64_MAX) {
    throw std::invalid_argument("staircase::summarize_text: block index UINT64_MAX");
  }
  auto state = std::make_unique<TextPiece::State>();
  state->begin = index;
  state->end = index + 1;
  const Kernel kernel = best_kernel();
  // As n is known before the values are read, block 0 never holds too many and needs no second
  // look. From "3 5 1" it takes the values 5 and 1, and the head stays open for a third.
  if (index == 0) {
    // The count first; then at most n values.
    Reader head(block);
    const ReadResult first = head.next();
    const std::int64_t n = detail::count_of(first);
    const auto from = static_cast<std::size_t>(head.consumed());
    TextPiece::State::Block read{0, {}};
    read.read.first = first;
    // Stands when the count is missing, failed or not positive and no values are read. In these
    // cases fold returns before it looks at the stop.
    read.read.stop = first;
    if (first.status == ReadStatus::ok && n > 0) {
      // One value comes as the first number and n - 1 as the rest, which makes n at most.
      BlockRead values = detail::read_piece_block(block.substr(from), n - 1, kernel);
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
    // Folding into an empty head sends block 0 through the same rules as later blocks, including
    // the padding after a failed count.
    TextPiece::State::fold(flags, gathered, read);
    state->values = std::move(gathered.added);
    state->set(flags);
    return state;
  }
  // limit includes the block's first number, hence the - 1 for the rest. INT64_MAX means no limit
  // and is stored as 0, the value that marks an ordinary summary.
  TextPiece::State::Block read{index, detail::read_piece_block(block, limit - 1, kernel)};
  state->limit = limit == INT64_MAX ? 0 : limit;
  state->failed = detail::is_failure(read.read.stop);
  // A block without a number leaves its trace only in begin and end.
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
  // INT64_MAX is refused because summary_of would store it as no limit, and the result would no
  // longer count as a second look.
  if (limit < 1 || limit == INT64_MAX) {
    throw std::invalid_argument("staircase::summarize_text: the limit " + std::to_string(limit) +
                                " is not between 1 and INT64_MAX - 1");
  }
  return TextPiece(summary_of(block, index, limit));
}

// The byte form.

namespace {

constexpr unsigned char kTextMagic[4] = {'S', 'T', 'C', 'T'};
constexpr std::uint32_t kTextVersion = 1;
// The magic and the version take 4 bytes each, followed by seven fields of 8 bytes: 4 + 4 + 56 =
// 64.
constexpr std::size_t kTextHeaderBytes = 64;
// A block's index, two reads of a status byte and an 8-byte value, and the length of its piece: 34
// bytes, the least a block can take.
constexpr std::size_t kBlockHeaderBytes = 8 + 9 + 9 + 8;
// These bits are part of the byte form, so giving one another meaning needs a new version.
// kAllFlags is their sum and must grow with them.
enum Flag : std::uint64_t {
  kHead = 1,
  kCountRead = 2,
  kFinished = 4,
  kWaiting = 8,
  kFailed = 16,
  kLimited = 32,
};
constexpr std::uint64_t kAllFlags = 63;

using detail::get_little_endian;
using detail::put_little_endian;

void put_read(std::vector<std::byte>& out, ReadResult r) {
  put_little_endian(out, static_cast<std::uint8_t>(r.status));
  // The value of an end is written as 0, as same() ignores it: pieces that compare equal must not
  // differ in these bytes, and read_result refuses anything else.
  put_little_endian(out, static_cast<std::uint64_t>(r.status == ReadStatus::end ? 0 : r.value));
}

void put_piece(std::vector<std::byte>& out, const Piece& piece) {
  const std::vector<std::byte> bytes = piece.to_bytes();
  put_little_endian(out, std::uint64_t{bytes.size()});
  out.insert(out.end(), bytes.begin(), bytes.end());
}

[[noreturn]] void refuse(const std::string& why) {
  throw std::invalid_argument("staircase::TextPiece::from_bytes: " + why);
}

// Reads the byte form front to back, refusing what runs past its end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) noexcept : bytes_(bytes) {}

  template <class U>
  U get(const char* what) {
    // at_ never passes the size, so the subtraction cannot wrap.
    if (bytes_.size() - at_ < sizeof(U)) refuse(std::string("truncated: ") + what + " is missing");
    const U value = get_little_endian<U>(bytes_, at_);
    at_ += sizeof(U);
    return value;
  }

  ReadResult read_result(const std::string& what) {
    const auto status = get<std::uint8_t>("a read's status");
    const auto value = static_cast<std::int64_t>(get<std::uint64_t>("a read's value"));
    // Checked before the cast, so that no unknown status enters a ReadResult. This relies on
    // out_of_range being the last status.
    if (status > static_cast<std::uint8_t>(ReadStatus::out_of_range)) {
      refuse(what + ": unknown status " + std::to_string(status));
    }
    const ReadResult r{value, static_cast<ReadStatus>(status)};
    if ((r.status == ReadStatus::end || r.status == ReadStatus::invalid) && value != 0) {
      refuse(what + ": a read that found nothing or garbage has the value 0");
    }
    if (r.status == ReadStatus::out_of_range && value != INT64_MIN && value != INT64_MAX) {
      refuse(what + ": a number out of range is INT64_MIN or INT64_MAX");
    }
    return r;
  }

  Piece piece(const std::string& what) {
    const auto length = get<std::uint64_t>("a piece's length");
    // Compared with what is left, in 64 bits and before the cast, so that a huge length can
    // neither wrap at_ nor be cut down to a small one.
    if (length > bytes_.size() - at_) refuse("truncated: " + what + " runs past the end");
    const std::span<const std::byte> bytes = bytes_.subspan(at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    try {
      return Piece::from_bytes(bytes);
    } catch (const std::invalid_argument& e) {
      // Adds which piece was at fault to the message. refuse does not return, so no path leaves
      // the function without a Piece.
      refuse(what + ": " + e.what());
    }
  }

  [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::byte> TextPiece::to_bytes() const {
  std::vector<std::byte> out;
  for (const unsigned char c : kTextMagic) out.push_back(static_cast<std::byte>(c));
  put_little_endian(out, kTextVersion);
  // An empty piece is written as a default state, with begin and end both 0. That gives a bare
  // header, which from_bytes turns back into an empty piece.
  const State empty_state;
  const State& st = state_ ? *state_ : empty_state;
  std::uint64_t flags = 0;
  if (st.head) flags |= kHead;
  if (st.n_known) flags |= kCountRead;
  if (st.finished) flags |= kFinished;
  if (st.look) flags |= kWaiting;
  if (st.failed) flags |= kFailed;
  if (st.limit != 0) flags |= kLimited;
  put_little_endian(out, flags);
  put_little_endian(out, st.begin);
  put_little_endian(out, st.end);
  put_little_endian(out, static_cast<std::uint64_t>(st.n));
  put_little_endian(out, st.look ? st.look->block : std::uint64_t{0});
  // One field serves two limits: a head may wait for a look but is not limited, and a limited
  // summary is not a head. The flags tell which is meant.
  put_little_endian(out, static_cast<std::uint64_t>(st.look ? st.look->limit : st.limit));
  put_little_endian(out, std::uint64_t{st.blocks.size()});
  if (st.head) put_piece(out, st.values);
  for (const State::Block& block : st.blocks) {
    put_little_endian(out, block.index);
    put_read(out, block.read.first);
    put_read(out, block.read.stop);
    put_piece(out, block.read.rest);
  }
  return out;
}

// Checks the fields against each other as well as for length, because fold, count and append rely
// on these relations and do not test them again. The state becomes a TextPiece only after the last
// check.
TextPiece TextPiece::from_bytes(std::span<const std::byte> bytes) {
  if (bytes.size() < kTextHeaderBytes) {
    refuse("truncated: " + std::to_string(bytes.size()) + " bytes, the header alone takes " +
           std::to_string(kTextHeaderBytes));
  }
  if (!std::equal(std::begin(kTextMagic), std::end(kTextMagic), bytes.begin(),
                  [](unsigned char c, std::byte b) { return static_cast<std::byte>(c) == b; })) {
    refuse("not a text piece: the magic is not \"STCT\"");
  }
  ByteReader in(bytes.subspan(4));
  const auto version = in.get<std::uint32_t>("the version");
  if (version != kTextVersion) {
    refuse("version " + std::to_string(version) + ", where this library reads version " +
           std::to_string(kTextVersion));
  }
  const auto flags = in.get<std::uint64_t>("the flags");
  const auto begin = in.get<std::uint64_t>("the first block");
  const auto end = in.get<std::uint64_t>("the end block");
  const auto n = static_cast<std::int64_t>(in.get<std::uint64_t>("the count"));
  const auto look_block = in.get<std::uint64_t>("the second look's block");
  const auto limit = static_cast<std::int64_t>(in.get<std::uint64_t>("the limit"));
  const auto blocks = in.get<std::uint64_t>("the number of blocks");

  if ((flags & ~kAllFlags) != 0) refuse("unknown flags " + std::to_string(flags));
  if (begin == end) {
    if (begin != 0 || flags != 0 || n != 0 || look_block != 0 || limit != 0 || blocks != 0 ||
        in.left() != 0) {
      refuse("an empty summary (no blocks) holds nothing else");
    }
    return {};
  }
  if (end < begin) refuse("the end block " + std::to_string(end) + " is before the first");
  const bool head = (flags & kHead) != 0;
  if (head != (begin == 0)) refuse("the head flag is set exactly when the first block is 0");
  const bool waiting = (flags & kWaiting) != 0;
  const bool limited = (flags & kLimited) != 0;
  auto state = std::make_unique<State>();
  state->begin = begin;
  state->end = end;
  if (head) {
    if ((flags & (kFailed | kLimited)) != 0) refuse("a head is neither failed nor limited");
    if (blocks != 0) refuse("a head keeps no blocks, only its values");
    state->head = true;
    state->n_known = (flags & kCountRead) != 0;
    state->finished = (flags & kFinished) != 0;
    // A waiting head may lack the count, since a look at the block that holds it leaves it unread.
    if (!state->n_known && (n != 0 || state->finished)) {
      refuse("a count, or a finished whole, without the count read");
    }
    state->n = n;
    if (waiting && state->finished) refuse("a finished whole waits for no second look");
    if (waiting) {
      if (look_block < begin || look_block >= end || limit < 1) {
        refuse("the second look's block is outside the summary's, or its limit below 1");
      }
      state->look = SecondLook{look_block, limit};
    } else if (look_block != 0 || limit != 0) {
      refuse("a second look's block or limit without the flag");
    }
    state->values = in.piece("the values");
    const std::int64_t size = state->values.size();
    // Without a positive count there is nothing to hold, and a count of 0 or less is final at
    // once.
    if (!state->n_known || n <= 0) {
      if (size != 0) refuse("values without a positive count");
      if (state->n_known && !state->finished) refuse("a count of 0 or less finishes the whole");
    } else if (state->finished ? size != n : size >= n) {
      refuse("the values' size disagrees with the count and whether the whole is finished");
    }
  } else {
    if ((flags & (kCountRead | kFinished | kWaiting)) != 0) {
      refuse("a summary without block 0 holds no count, finish or second look");
    }
    if (n != 0 || look_block != 0) refuse("a count or second look without block 0");
    // A limited summary covers one block, and that block may have held no number, so 0 or 1 blocks
    // are allowed.
    if (limited ? (limit < 1 || limit == INT64_MAX || end != begin + 1 || blocks > 1)
                : limit != 0) {
      refuse("a limit with a summary that is not limited, or a limited summary not of one block");
    }
    state->limit = limit;
    // Stops a false number of blocks before the loop. With 100 bytes left, at most 100 / 34 = 2
    // blocks can follow. Dividing avoids the overflow that multiplying blocks could cause.
    if (blocks > in.left() / kBlockHeaderBytes) {
      refuse("truncated: " + std::to_string(blocks) + " blocks announced");
    }
    for (std::uint64_t k = 0; k < blocks; ++k) {
      const std::string what = "block " + std::to_string(k);
      State::Block block{in.get<std::uint64_t>("a block's index"), {}};
      block.read.first = in.read_result(what + "'s first read");
      block.read.stop = in.read_result(what + "'s stop");
      block.read.rest = in.piece(what + "'s values");
      // Indices must rise strictly but may skip, as blocks without a number are not stored.
      if (block.index < begin || block.index >= end ||
          (!state->blocks.empty() && block.index <= state->blocks.back().index)) {
        refuse(what + ": its index is out of order or outside the summary's blocks");
      }
      if (block.read.first.status == ReadStatus::end) refuse(what + " holds no number");
      if (detail::is_failure(block.read.first) &&
          (block.read.rest.size() != 0 || !same(block.read.stop, block.read.first))) {
        refuse(what + ": a failed first read is the block's last");
      }
      if (!state->blocks.empty() && detail::is_failure(state->blocks.back().read.stop)) {
        refuse(what + " follows a failed read");
      }
      const std::int64_t numbers = 1 + block.read.rest.size();
      // An ok stop means that the limit ended the reading, so it needs a limited summary with
      // exactly that many numbers. With limit 4, that is the first number and 3 more.
      if (block.read.stop.status == ReadStatus::ok && !(limited && numbers == limit)) {
        refuse(what + ": reads stop short of the end only at a limited summary's limit");
      }
      if (limited && numbers > limit) refuse(what + " holds more numbers than its limit");
      state->blocks.push_back(std::move(block));
    }
    // Worked out from the blocks first and then compared with the flag, so the two cannot disagree
    // in the state that is returned.
    state->failed = !state->blocks.empty() && detail::is_failure(state->blocks.back().read.stop);
    if (state->failed != ((flags & kFailed) != 0)) {
      refuse("the failure flag disagrees with the last block's reads");
    }
  }
  if (in.left() != 0) refuse("too long: " + std::to_string(in.left()) + " bytes after the end");
  return TextPiece(std::move(state));
}

// The counts over a text.

namespace {

// Fewer bytes than these a piece are not worth a thread.
constexpr std::size_t kMinPieceBytes = std::size_t{1} << 18;

// The values' text, `text` from `start`, cut into pieces at `cuts`: where each piece begins,
// then the end.
std::vector<std::size_t> piece_bounds(std::string_view text, std::size_t start,
                                      std::span<const std::size_t> cuts) {
  // Cuts are raised to the last bound and then moved to a space; those that add no new bound are
  // dropped. For "3 10 20 30" with start 1 and cuts 3, 4 and 6, the bounds are 1, 4, 7 and 10.
  // There is at least one piece, even if it is empty.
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
  // A count of 0 or less is itself the answer, as in TextPiece::count.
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
  std::vector<ScannedBlock> read(jobs);
  CountFold whole;
  MinimaPool pool(jobs);
  bool finished = false;
  run_jobs(
      jobs, threads_meant(threads, jobs),
      [&](std::size_t i) { read[i] = read_block(block(i), n - 1, kernel, &pool); },
      [&](std::size_t i) {
        std::int64_t limit = 0;
        // Where the rest's minima were cut, its values read on from there, one at a time.
        const auto fold = [&] {
          const Scanned& rest = read[i].rest;
          // Starts where the minima were cut. The min keeps substr from throwing if resume_at lies
          // past the block's end.
          Reader again(block(i).substr(std::min(rest.resume_at, block(i).size())));
          again.use_kernel(kernel);
          // The values not covered by the kept minima. With 40000 in the rest and a cut after
          // 16385, 23615 are read again. Counting them down stops the reader at the place where
          // the first reading stopped.
          std::int64_t left = rest.values - rest.resume_taken;
          return take_values(whole, n, read[i], limit, [&](std::int64_t& v) {
            if (left == 0) return false;
            const ReadResult r = again.next();
            if (r.status != ReadStatus::ok) return false;
            --left;
            v = r.value;
            return true;
          });
        };
        Taken taken = fold();
        if (taken == Taken::look) {
          // The same block again, ending at the n-th value. limit includes the first number, so
          // the rest gets limit - 1, and the second fold takes the shorter reading.
          read[i] = read_block(block(i), limit - 1, kernel, &pool);
          taken = fold();
        }
        // Given back only after the last fold, which still reads the minima. The storage can then
        // serve another piece.
        pool.give(std::move(read[i].rest.minima));
        finished = taken == Taken::finished;
        // False once the values are complete, as later pieces have nothing to add.
        return !finished;
      });
  // The text ended early, so the missing values are 0: with n = 5 and 2 values read, 3 zeros are
  // added.
  if (!finished) whole.append_zeros(n - whole.size());
  return whole.count();
}

std::int64_t count_text(std::string_view text, unsigned threads) {
  const std::size_t most = text.size() / kMinPieceBytes;
  const unsigned meant = detail::threads_meant(threads, most);
  // A text with fewer than two full pieces' worth of bytes, 524288, is also counted on one thread.
  if (meant == 1 || most < 2) {
    // One thread needs no pieces: the count itself, as the program takes it.
    Reader reader(text);
    return count_input(reader);
  }
  const std::size_t pieces = detail::pieces_for(meant, most);
  std::vector<std::size_t> cuts;
  cuts.reserve(pieces - 1);
  // Divides before multiplying, so the product stays within the text's size, and the last piece
  // takes the remainder. 1000003 bytes in 3 pieces give cuts at 333334 and 666668. They may fall
  // inside a number, which piece_bounds corrects.
  for (std::size_t i = 1; i < pieces; ++i) cuts.push_back(text.size() / pieces * i);
  return detail::count_text_cut(text, cuts, meant, best_kernel());
}

}  // namespace v3
}  // namespace staircase
