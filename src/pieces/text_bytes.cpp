// The byte form of a TextPiece, version 3, little-endian:
//   bytes 0..3  the magic "STCT"; 4..7 the version, 3
//   then the first block (64-bit), how many blocks (64-bit), and each block in order:
//   its flags (8-bit: 1 read as the input's start, 2 ends in a failed read), the count's read
//   status (8-bit) and value (64-bit), its limit (64-bit), where its prefix minima were cut
//   (64-bit each: the byte offset into its text where the rest resume, UINT64_MAX where none
//   was cut; the values read before it; the text's length), and its values' summary as a
//   Piece's byte form, after its length (64-bit). Version 2 is the same without the cut.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "pieces/block.hpp"
#include "pieces/byte_reader.hpp"
#include "pieces/little_endian.hpp"
#include "pieces/piece_access.hpp"
#include "pieces/plan_checks.hpp"
#include "staircase/text_pieces.hpp"

namespace staircase {
inline namespace v3 {
namespace {

constexpr std::uint32_t kTextVersion = 3;
constexpr std::uint32_t kOldestVersion = 2;
constexpr std::uint8_t kHeadFlag = 1;
constexpr std::uint8_t kFailedFlag = 2;
constexpr std::uint64_t kNoCut = UINT64_MAX;
constexpr std::size_t kLeastOldBlockBytes = 1 + 1 + 8 + 8 + 8 + 48;
constexpr std::size_t kCutBytes = std::size_t{3} * 8;

using detail::put_little_endian;

// Where a block's prefix minima were cut (version 3).
struct Cut {
  std::uint64_t resume = kNoCut;
  std::uint64_t values = 0;
  std::uint64_t text_bytes = 0;
};

Cut get_cut(detail::ByteReader& in) {
  Cut cut;
  cut.resume = in.get<std::uint64_t>("where the values resume");
  cut.values = in.get<std::uint64_t>("the values before the resume");
  cut.text_bytes = in.get<std::uint64_t>("the text's length");
  return cut;
}

// The cut into `block`, checked against its values.
void put_cut(detail::ByteReader& in, const Cut& cut, detail::TextBlock& block,
             const std::string& what) {
  if (cut.resume == kNoCut) {
    if (cut.values != 0 || cut.text_bytes != 0) in.refuse(what + ": a resume without a cut");
    return;
  }
  detail::ValueBlock& v = block.values;
  if (cut.text_bytes >= SIZE_MAX) in.refuse(what + ": a text longer than this machine holds");
  if (cut.resume == 0 || cut.resume > cut.text_bytes) {
    in.refuse(what + ": a resume past the block's text");
  }
  if (v.size == 0 || cut.values < v.minima.size() ||
      cut.values > static_cast<std::uint64_t>(v.size)) {
    in.refuse(what + ": a resume before its kept prefix minima or past its values");
  }
  v.resume = static_cast<std::size_t>(cut.resume);
  v.resume_values = static_cast<std::int64_t>(cut.values);
  block.text_bytes = static_cast<std::size_t>(cut.text_bytes);
}

}  // namespace

std::vector<std::byte> TextPiece::to_bytes() const {
  std::vector<std::byte> out;
  for (const char c : {'S', 'T', 'C', 'T'}) out.push_back(static_cast<std::byte>(c));
  put_little_endian(out, kTextVersion);
  put_little_endian(out, begin_);
  put_little_endian(out, std::uint64_t{blocks_.size()});
  for (const auto& b : blocks_) {
    std::uint8_t flags = 0;
    if (b->head) flags |= kHeadFlag;
    if (b->failed) flags |= kFailedFlag;
    put_little_endian(out, flags);
    put_little_endian(out, static_cast<std::uint8_t>(b->count.status));
    put_little_endian(
        out, static_cast<std::uint64_t>(b->count.status == ReadStatus::end ? 0 : b->count.value));
    put_little_endian(out, static_cast<std::uint64_t>(b->limit));
    const bool cut = b->values.resume != detail::ValueBlock::kAllKept;
    put_little_endian(out, cut ? std::uint64_t{b->values.resume} : kNoCut);
    put_little_endian(out, static_cast<std::uint64_t>(b->values.resume_values));
    put_little_endian(out, std::uint64_t{b->text_bytes});
    const std::vector<std::byte> values =
        b->values.size == 0
            ? Piece().to_bytes()
            : detail::PieceAccess::of(std::shared_ptr<const detail::ValueBlock>(b, &b->values))
                  .to_bytes();
    put_little_endian(out, std::uint64_t{values.size()});
    out.insert(out.end(), values.begin(), values.end());
  }
  return out;
}

TextPiece TextPiece::from_bytes(std::span<const std::byte> bytes) {
  detail::ByteReader in(bytes, "staircase::TextPiece::from_bytes");
  const std::uint32_t version = in.magic_of("STCT", kOldestVersion, kTextVersion);
  const auto begin = in.get<std::uint64_t>("the first block");
  const std::size_t count =
      in.count(kLeastOldBlockBytes + (version == kOldestVersion ? 0 : kCutBytes), "the blocks");
  if (count == 0 && begin != 0) in.refuse("an empty summary begins at block 0");
  if (count != 0 && begin > UINT64_MAX - count) in.refuse("block indices past UINT64_MAX - 1");
  TextPiece p;
  p.begin_ = begin;
  p.blocks_.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string what = "block " + std::to_string(begin + k);
    auto block = std::make_shared<detail::TextBlock>();
    block->index = begin + k;
    const auto flags = in.get<std::uint8_t>("a block's flags");
    if ((flags & ~(kHeadFlag | kFailedFlag)) != 0) in.refuse(what + ": unknown flags");
    block->head = (flags & kHeadFlag) != 0;
    block->failed = (flags & kFailedFlag) != 0;
    const auto status = in.get<std::uint8_t>("the count's status");
    if (status > static_cast<std::uint8_t>(ReadStatus::out_of_range))
      in.refuse(what + ": unknown status");
    block->count = {in.get_signed("the count"), static_cast<ReadStatus>(status)};
    block->limit = in.get_signed("the limit");
    const Cut cut = version == kOldestVersion ? Cut{} : get_cut(in);
    const auto length = in.get<std::uint64_t>("a block's values length");
    try {
      block->values =
          detail::value_block_from_bytes(in.take(length, "a block's values"), cut.resume != kNoCut);
    } catch (const std::invalid_argument& e) {
      in.refuse(what + ": " + e.what());
    }
    put_cut(in, cut, *block, what);
    if (block->count.status == ReadStatus::end && block->count.value != 0) {
      in.refuse(what + ": a count without a read");
    }
    if (block->index == 0 && !block->head)
      in.refuse(what + ": block 0 is read as the input's start");
    if (block->head && block->index != 0) {
      // The start read again where the blocks before it hold no number.
      for (const auto& b : p.blocks_) {
        if (b->values.size != 0 || b->count.status != ReadStatus::end) {
          in.refuse(what + ": read as the input's start after blocks that hold numbers");
        }
      }
    }
    detail::check_header(detail::header_of(*block), "staircase::TextPiece::from_bytes: " + what);
    try {
      p.numbers_ = detail::add_sizes(p.numbers_, block->values.size);
    } catch (const std::overflow_error&) {
      in.refuse("the blocks read more than INT64_MAX numbers");
    }
    p.blocks_.push_back(std::move(block));
  }
  in.end();
  return p;
}

}  // namespace v3
}  // namespace staircase
