// The byte form of a TextPiece, version 2, little-endian:
//   bytes 0..3  the magic "STCT"; 4..7 the version, 2
//   then the first block (64-bit), how many blocks (64-bit), and each block in order:
//   its flags (8-bit: 1 read as the input's start, 2 ends in a failed read), the count's read
//   status (8-bit) and value (64-bit), its limit (64-bit), and its values' summary as a Piece's
//   byte form, after its length (64-bit).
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

constexpr std::uint32_t kTextVersion = 2;
constexpr std::uint8_t kHeadFlag = 1;
constexpr std::uint8_t kFailedFlag = 2;
constexpr std::size_t kLeastBlockBytes = 1 + 1 + 8 + 8 + 8 + 48;

using detail::put_little_endian;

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
  in.magic("STCT", kTextVersion);
  const auto begin = in.get<std::uint64_t>("the first block");
  const std::size_t count = in.count(kLeastBlockBytes, "the blocks");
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
    const auto length = in.get<std::uint64_t>("a block's values length");
    try {
      const Piece values = Piece::from_bytes(in.take(length, "a block's values"));
      const auto blocks = detail::PieceAccess::blocks(values);
      if (!blocks.empty()) {
        const detail::ValueBlock& v = *blocks.front();
        block->values = detail::block_of(v.size, v.zero, v.inner,
                                         std::vector<std::int64_t>(v.minima), values.staircase());
      }
    } catch (const std::invalid_argument& e) {
      in.refuse(what + ": " + e.what());
    }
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
