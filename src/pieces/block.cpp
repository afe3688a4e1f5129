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

std::span<const Key> ValueBlock::keys() const noexcept { return StaircaseKeys::of(stairs); }

std::int64_t ValueBlock::minimum() const noexcept { return size == 0 ? 0 : unkey(keys().front()); }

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
  BlockScan(ValueBlock& block, std::int64_t first) : block_(block), feed_(block.stairs) {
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
  // Writes the totals into the block; the feeder writes the staircase back when this ends.
  void finish(std::int64_t size) {
    block_.size = size;
    block_.zero = sink_.zero;
    block_.inner = sink_.matches;
  }

 private:
  ValueBlock& block_;
  Feeder feed_;
  ScanSink<true> sink_{feed_, &block_.minima};
};

}  // namespace

ValueBlock scan_block(std::span<const std::int64_t> values, std::size_t keep) {
  ValueBlock block;
  if (values.empty()) return block;
  StaircaseKeys::reserve(block.stairs, values.size());
  {
    BlockScan scan(block, values[0]);
    for (std::size_t at = 1; at < values.size(); at += kHandOver) {
      scan.maybe_cut(keep, at, static_cast<std::int64_t>(at));
      scan.sink().values(values.subspan(at, std::min(kHandOver, values.size() - at)));
    }
    scan.finish(static_cast<std::int64_t>(values.size()));
  }
  StaircaseKeys::trim(block.stairs);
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
  return block;
}

TextBlock read_text_block(std::string_view text, std::uint64_t index, bool head, std::int64_t limit,
                          Kernel kernel, std::size_t keep) {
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
  StaircaseKeys::reserve(block.values.stairs, room);
  std::int64_t taken = 1;
  {
    BlockScan scan(block.values, first.value);
    if (first.status == ReadStatus::ok && most > 1) {
      if (keep == ValueBlock::kAllKept) {
        taken += ReaderAccess::read_into(reader, most - 1, scan.sink());
      } else {
        // In stretches, so that the minima can stop being kept between two of them, where the
        // reader's place in the text says where the rest resumes.
        constexpr std::int64_t kStretch = std::int64_t{1} << 14;
        for (;;) {
          scan.maybe_cut(keep, static_cast<std::size_t>(reader.consumed()), taken);
          const std::int64_t wanted = std::min(kStretch, most - taken);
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
  StaircaseKeys::trim(block.values.stairs);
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
  h.staircase = block.stairs.size();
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
