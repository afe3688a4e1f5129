// A block's summary from its values or its text.
#include "pieces/block.hpp"

#include <algorithm>
#include <stdexcept>

#include "reading/reader_inl.hpp"
#include "reading/stream_rules.hpp"
#include "scanning/feeder.hpp"
#include "scanning/staircase_keys.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

void Feeder::reserve(std::size_t elements) {
  s_.top_ = top_.at;
  StaircaseKeys::reserve(s_, elements);
  top_.at = s_.top_;
}

std::span<const Key> ValueBlock::keys() const noexcept { return StaircaseKeys::of(stairs); }

std::int64_t ValueBlock::minimum() const noexcept {
  if (size == 0) return 0;
  return stairs_cut() ? lowest : unkey(keys().front());
}

bool ValueBlock::answers(std::span<const std::int64_t> values) const noexcept {
  return values.empty() || !stairs_cut() || key(values.back()) >= keys().front();
}

std::int64_t add_sizes(std::int64_t a, std::int64_t b) {
  if (a > INT64_MAX - b) {
    throw std::overflow_error("staircase: the pieces hold more than INT64_MAX values");
  }
  return a + b;
}

namespace {

// Scans values handed over by a reader or a span into a block, its prefix minima on the side.
class BlockScan {
 public:
  // `room`: the most elements the staircase can come to hold, 0 for none to be taken. The
  // block's staircase is scanned on `stairs`: its own, or another.
  BlockScan(ValueBlock& block, Staircase& stairs, std::int64_t first, std::size_t room)
      : block_(block), feed_(stairs), room_(room) {
    block_.minima.push_back(first);
    feed_(first);
    sink_.minimum = first;
    sink_.zero = first == 0;
  }
  BlockScan(const BlockScan&) = delete;
  BlockScan& operator=(const BlockScan&) = delete;
  ~BlockScan() = default;

  ScanSink<true>& sink() noexcept { return sink_; }
  // Stops keeping prefix minima once `keep` are kept: the values from `at`, `taken` of them
  // before it, hold the rest.
  void maybe_cut(std::size_t keep, std::size_t at, std::int64_t taken) noexcept {
    if (block_.resume != ValueBlock::kAllKept || block_.minima.size() < keep) return;
    block_.resume = at;
    block_.resume_values = taken;
    sink_.minimum = INT64_MIN;
  }
  // Gives the staircase its whole room at once when it has outgrown the first few heap blocks,
  // before it would be mapped by doubling: one that stays small costs no mapping (whose making
  // and unmaking on every thread queue on the process's memory-map lock), one that grows takes
  // huge pages from then on. Called between hand-overs and between a text's stretches; one that
  // outgrows the heap in a text read at once doubles as the program's does.
  void maybe_reserve() {
    if (room_ == 0 || feed_.held() < kReserveAt) return;
    feed_.reserve(room_);
    room_ = 0;
  }
  [[nodiscard]] bool reserving() const noexcept { return room_ != 0; }
  // Writes the totals into the block; the feeder writes the staircase back when this ends.
  void finish(std::int64_t size) {
    block_.size = size;
    block_.zero = sink_.zero;
    block_.inner = sink_.matches;
  }

 private:
  // Elements at which the room is taken: half of what the heap blocks hold at most.
  static constexpr std::size_t kReserveAt = 2048;
  ValueBlock& block_;
  Feeder feed_;
  ScanSink<true> sink_{feed_, &block_.minima};
  std::size_t room_;  // 0 once reserved
};

// The staircase a thread scans the blocks on that keep only the top of theirs: kept from block
// to block, and from call to call, while its room is at most kScratchBytes, so that its pages
// are written warm, not faulted in fresh, every time; larger, it is given back after a block.
constexpr std::size_t kScratchBytes = std::size_t{16} << 20;

Staircase& empty_scratch() noexcept {
  thread_local Staircase scratch;
  StaircaseKeys::clear(scratch, kScratchBytes);  // a scan that threw may have left elements
  return scratch;
}

// The staircase block `block` is scanned on, to keep the top `kept` elements of.
Staircase& stairs_for(ValueBlock& block, std::size_t kept) noexcept {
  return kept == kWholeStairs ? block.stairs : empty_scratch();
}

// Keeps the top `kept` elements of the staircase the block was scanned on.
void keep_stairs(ValueBlock& block, Staircase& stairs, std::size_t kept) {
  block.whole_stairs = stairs.size();
  if (&stairs == &block.stairs) {
    StaircaseKeys::trim(block.stairs);
    return;
  }
  const std::span<const Key> keys = StaircaseKeys::of(stairs);
  if (!keys.empty()) block.lowest = unkey(keys.front());
  StaircaseKeys::assign(block.stairs, keys.last(std::min(kept, keys.size())));
  StaircaseKeys::clear(stairs, kScratchBytes);
}

}  // namespace

ValueBlock scan_block(std::span<const std::int64_t> values, std::size_t keep, std::size_t kept) {
  ValueBlock block;
  if (values.empty()) return block;
  Staircase& stairs = stairs_for(block, kept);
  {
    // The thread's own staircase has its room already, or takes it by doubling, once.
    BlockScan scan(block, stairs, values[0], &stairs == &block.stairs ? values.size() : 0);
    for (std::size_t at = 1; at < values.size(); at += kHandOver) {
      scan.maybe_cut(keep, at, static_cast<std::int64_t>(at));
      scan.maybe_reserve();
      scan.sink().values(values.subspan(at, std::min(kHandOver, values.size() - at)));
    }
    scan.finish(static_cast<std::int64_t>(values.size()));
  }
  keep_stairs(block, stairs, kept);
  return block;
}

ValueBlock block_of(std::int64_t size, bool zero, std::int64_t inner,
                    std::vector<std::int64_t>&& minima, std::span<const std::int64_t> stairs) {
  ValueBlock block;
  block.size = size;
  block.zero = zero;
  block.inner = inner;
  block.minima = std::move(minima);
  (void)block.stairs.feed(stairs);  // ascending: each goes on top
  block.whole_stairs = block.stairs.size();
  return block;
}

TextBlock read_text_block(std::string_view text, std::uint64_t index, bool head, std::int64_t limit,
                          Kernel kernel, std::size_t keep, std::size_t kept) {
  TextBlock block;
  block.index = index;
  block.head = head;
  block.limit = limit;
  Reader reader(text);
  reader.use_kernel(kernel);
  std::int64_t most = limit == 0 ? INT64_MAX : limit;
  if (head) {
    block.count = reader.next();
    if (block.count.status == ReadStatus::end) return block;
    if (block.count.status != ReadStatus::ok) {
      block.failed = true;  // every value after a failed count is 0
      return block;
    }
    most = std::max<std::int64_t>(block.count.value, 0);
  }
  if (most == 0) return block;
  const ReadResult first = reader.next();
  if (first.status == ReadStatus::end) return block;
  // At most one value every two bytes.
  const auto room = static_cast<std::size_t>(
      std::min<std::int64_t>(most, static_cast<std::int64_t>(text.size() / 2 + 1)));
  std::int64_t taken = 1;
  Staircase& stairs = stairs_for(block.values, kept);
  {
    BlockScan scan(block.values, stairs, first.value, &stairs == &block.values.stairs ? room : 0);
    if (first.status == ReadStatus::ok && most > 1) {
      if (keep == ValueBlock::kAllKept) {
        taken += ReaderAccess::read_into(reader, most - 1, scan.sink());
      } else {
        // In stretches, so that the minima can stop being kept between two of them, where the
        // reader's place in the text says where the rest resumes.
        constexpr std::int64_t kStretch = std::int64_t{1} << 14;
        constexpr std::int64_t kReservingStretch = std::int64_t{1} << 10;
        // The minima may stop being kept every kStretch values, wherever the room is taken.
        std::int64_t cut_at = taken;
        for (;;) {
          if (taken >= cut_at) {
            scan.maybe_cut(keep, static_cast<std::size_t>(reader.consumed()), taken);
            cut_at = taken + kStretch;
          }
          scan.maybe_reserve();
          // Shorter stretches until the staircase has its room, so that it gets it in time.
          const std::int64_t stretch = scan.reserving() ? kReservingStretch : kStretch;
          const std::int64_t wanted = std::min({stretch, cut_at - taken, most - taken});
          if (wanted <= 0) break;
          const std::int64_t got = ReaderAccess::read_into(reader, wanted, scan.sink());
          taken += got;
          if (got < wanted) break;
        }
      }
      const ReadResult stop = taken < most ? reader.failure() : ReadResult{0, ReadStatus::ok};
      if (stop.status == ReadStatus::invalid || stop.status == ReadStatus::out_of_range) {
        // The failed read's value is one more, the last.
        scan.sink().value(stop.value);
        ++taken;
        block.failed = true;
      }
    } else {
      block.failed = first.status != ReadStatus::ok;
    }
    scan.finish(taken);
  }
  keep_stairs(block.values, stairs, kept);
  if (block.values.resume != ValueBlock::kAllKept) block.text_bytes = text.size();
  return block;
}

BlockHeader header_of(const ValueBlock& block, BlockKind kind, std::uint64_t place) {
  BlockHeader h;
  h.kind = kind;
  h.block = place;
  h.values = block.size;
  h.inner_matches = block.inner;
  h.zero = block.zero;
  h.minimum = block.minimum();
  h.first = block.first();
  h.prefix_minima = block.minima.size();
  h.staircase = block.whole_stairs;
  return h;
}

BlockHeader header_of(const TextBlock& block) {
  BlockHeader h =
      header_of(block.values, block.head ? BlockKind::head : BlockKind::text, block.index);
  h.failed = block.failed;
  h.limit = block.limit;
  h.count_status = block.count.status;
  h.count = block.count.status == ReadStatus::end ? 0 : block.count.value;
  return h;
}

}  // namespace detail
}  // namespace v3
}  // namespace staircase
