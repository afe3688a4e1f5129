// The count of blocks summarised apart (on threads, in processes, on machines), as steps whose
// results travel: each block's header goes to a planner; the plan tells each block which
// earlier blocks its values may match (an Ask); each block asks those blocks its questions
// (Questions); each asked block answers how many of them its staircase holds (Answer); the
// planner reads the count from the headers and the answers. Only what crosses a block travels:
// the summaries stay where they were made. docs/design.md gives the reasoning and the costs.
//
// Every step has a checked byte form, little-endian, that refuses with std::invalid_argument
// whatever to_bytes() cannot have written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "staircase/api.hpp"
#include "staircase/reader.hpp"

namespace staircase {
inline namespace v3 {

// What a block's summary is a summary of.
enum class BlockKind : std::uint8_t {
  values,  // values in memory (Piece)
  text,    // a block of an input text, each number a value (TextPiece)
  head,    // a block of an input text read as its start: its first number is the count
};

// A block's summary as the planner needs it: a few numbers, whatever the block holds.
struct STAIRCASE_API BlockHeader {
  BlockKind kind = BlockKind::values;
  std::uint64_t block = 0;  // its place: values blocks 0, 1, ..; a text's block index
  std::int64_t values = 0;  // how many values (a failed read's value among them)
  std::int64_t inner_matches = 0;
  bool zero = false;         // whether one of them is 0
  std::int64_t minimum = 0;  // the smallest of them (0 when there is none)
  std::int64_t first = 0;    // the first of them, the largest prefix minimum (0 when none)
  std::uint64_t prefix_minima = 0;
  std::uint64_t staircase = 0;  // the staircase's size: what would travel in place of questions
  // Text blocks: whether its values end at a failed read (every value after it is 0), and the
  // limit a re-read was made with (0 for none).
  bool failed = false;
  std::int64_t limit = 0;
  // Heads: the count's read (`end` where the block holds no number), and its value.
  ReadStatus count_status = ReadStatus::end;
  std::int64_t count = 0;

  friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
  // Magic "STCH", version 1: 96 bytes.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  [[nodiscard]] static BlockHeader from_bytes(std::span<const std::byte> bytes);
};

// An earlier block a value may match: its place and its minimum.
struct Earlier {
  std::uint64_t block = 0;
  std::int64_t minimum = 0;
  friend bool operator==(const Earlier&, const Earlier&) = default;
};

// What the plan tells a block: its values below `threshold` (the minimum of every block before
// it) match nothing before it; a value v at or above it can match only in the latest of
// `earlier` whose minimum is at most v. `earlier` ascends in block and in minimum, and holds
// only the blocks that the block's prefix minima can reach. Each of them is asked: the block
// has a Questions for every one, which may hold no value, and each is answered.
struct STAIRCASE_API Ask {
  std::uint64_t block = 0;
  std::int64_t threshold = 0;
  std::vector<Earlier> earlier;

  friend bool operator==(const Ask&, const Ask&) = default;
  // Magic "STCA", version 1.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  [[nodiscard]] static Ask from_bytes(std::span<const std::byte> bytes);
};

// The values block `from` asks block `to` about (descending): which of them its staircase holds.
struct STAIRCASE_API Questions {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<std::int64_t> values;

  friend bool operator==(const Questions&, const Questions&) = default;
  // Magic "STCQ", version 1.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  [[nodiscard]] static Questions from_bytes(std::span<const std::byte> bytes);
};

// Block `to`'s answer to the questions of block `from`: of `asked` values, `hits` are in its
// staircase.
struct STAIRCASE_API Answer {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::int64_t asked = 0;
  std::int64_t hits = 0;

  friend bool operator==(const Answer&, const Answer&) = default;
  // Magic "STCR", version 1: 40 bytes.
  [[nodiscard]] std::vector<std::byte> to_bytes() const;
  [[nodiscard]] static Answer from_bytes(std::span<const std::byte> bytes);
};

// A block of a text that must be read again before the count can be planned: as the input's
// start (`head`: the blocks before it hold no number, so its first number is the count), or up
// to `limit` numbers (it holds the n-th value strictly inside). summarize_text(text, ReRead)
// makes its summary.
struct ReRead {
  std::uint64_t block = 0;
  bool head = false;
  std::int64_t limit = 0;
  friend bool operator==(const ReRead&, const ReRead&) = default;
};

// The plan over the headers of every block in order: for values, blocks 0, 1, ..; for a text,
// its blocks from 0 on (a text that goes on past the last counts as though it ended there).
class STAIRCASE_API Plan {
 public:
  // The `from` of the plan's own questions: the zeros that follow a text's last value read.
  static constexpr std::uint64_t kPlanner = UINT64_MAX;

  // Throws std::invalid_argument for headers out of order, of mixed kinds, or that no block can
  // have (a limited block where none is read to a limit among them), std::overflow_error when
  // their values add up beyond INT64_MAX.
  explicit Plan(std::span<const BlockHeader> headers);

  // A block to read again first (a text only): its header then takes the old one's place, and
  // the plan is made again. At most two rounds: the start, then the n-th value's block.
  [[nodiscard]] const std::optional<ReRead>& reread() const noexcept { return reread_; }
  // What each block that may match an earlier one is told, in block order.
  [[nodiscard]] const std::vector<Ask>& asks() const noexcept { return asks_; }
  // The plan's own questions (from kPlanner), to be answered as the blocks' are.
  [[nodiscard]] const std::vector<Questions>& questions() const noexcept { return questions_; }
  // The count, from the answers to every Questions the asks and questions() gave, each once:
  // one for each earlier block of each ask, and one for each of questions(). Throws
  // std::logic_error while a block waits to be read again, std::invalid_argument for an answer
  // missing, given twice, between blocks that no ask or question pairs, or with more hits than
  // questions.
  [[nodiscard]] std::int64_t count(std::span<const Answer> answers) const;

 private:
  std::optional<ReRead> reread_;
  std::vector<Ask> asks_;
  std::vector<Questions> questions_;
  // Every (from, to) that must be answered, ascending: each ask's block and each of its earlier
  // blocks, and the plan's own questions.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked_;
  std::int64_t fixed_ = 0;  // the count where it needs no answer (no values)
  bool answered_ = false;   // whether answers can change the count
  std::int64_t size_ = 0;
  bool zero_ = false;
  std::int64_t inner_ = 0;
};

}  // namespace v3
}  // namespace staircase
