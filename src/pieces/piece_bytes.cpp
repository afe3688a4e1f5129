// The byte form of a piece (its layout is in pieces.hpp), written and checked.
#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "staircase/pieces.hpp"

#include "pieces/block.hpp"
#include "pieces/little_endian.hpp"
#include "pieces/piece_access.hpp"

namespace staircase {
// Turns a piece into one flat run of bytes and back. Writing gathers the piece's lists, puts a
// 48-byte header first and then every prefix minimum followed by every staircase element, each as
// 8 bytes. Reading goes through one checked path: the header is held against the number of bytes
// before any list is read, the header's numbers against each other next, and the lists' order
// last. Each refusal is a std::invalid_argument thrown before a block or piece is built, so a
// caller gets a whole result or none.
inline namespace v3 {
namespace {

constexpr unsigned char kMagic[4] = {'S', 'T', 'C', 'P'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 48;
constexpr std::uint64_t kZeroFlag = 1;

using detail::get_little_endian;
using detail::put_little_endian;

[[noreturn]] void refuse(const std::string& why) {
  throw std::invalid_argument("staircase::Piece::from_bytes: " + why);
}

// `count` signed 64-bit numbers from `at`.
std::vector<std::int64_t> get_values(std::span<const std::byte> bytes, std::size_t at,
                                     std::size_t count) {
  // Allocates before reading, so the caller must have held `count` against the bytes first;
  // value_block_from_bytes does so through `room`.
  std::vector<std::int64_t> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = static_cast<std::int64_t>(get_little_endian<std::uint64_t>(bytes, at + 8 * i));
  }
  return values;
}

}  // namespace

std::vector<std::byte> Piece::to_bytes() const {
  // The whole as one block: what any stretch after or before needs of it, and what 2.x reads.
  const std::vector<std::int64_t> minima = prefix_minima();
  const std::vector<std::int64_t> stairs = staircase();
  std::vector<std::byte> out;
  out.reserve(kHeaderBytes + 8 * (minima.size() + stairs.size()));
  for (const unsigned char c : kMagic) out.push_back(static_cast<std::byte>(c));
  put_little_endian(out, kVersion);
  put_little_endian(out, static_cast<std::uint64_t>(size_));
  put_little_endian(out, static_cast<std::uint64_t>(inner_matches()));
  // The flag carries what the lists may not show: after -3, 0, -2 the 0 is no prefix minimum and
  // has left the staircase, yet the piece still holds a 0.
  put_little_endian(out, zero_ ? kZeroFlag : std::uint64_t{0});
  put_little_endian(out, std::uint64_t{minima.size()});
  put_little_endian(out, std::uint64_t{stairs.size()});
  for (const std::int64_t v : minima) put_little_endian(out, static_cast<std::uint64_t>(v));
  for (const std::int64_t v : stairs) put_little_endian(out, static_cast<std::uint64_t>(v));
  return out;
}

namespace detail {

// `cut` says that the prefix minima may stop early, which relaxes only the comparison of the last
// one with the staircase's bottom. The checks build on one another, so their order matters.
ValueBlock value_block_from_bytes(std::span<const std::byte> bytes, bool cut) {
  if (bytes.size() < kHeaderBytes) {
    refuse("truncated: " + std::to_string(bytes.size()) + " bytes, the header alone takes " +
           std::to_string(kHeaderBytes));
  }
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin(),
                  [](unsigned char c, std::byte b) { return static_cast<std::byte>(c) == b; })) {
    refuse("not a piece: the magic is not \"STCP\"");
  }
  const auto version = get_little_endian<std::uint32_t>(bytes, 4);
  if (version != kVersion) {
    refuse("version " + std::to_string(version) + ", where this library reads version " +
           std::to_string(kVersion));
  }
  const auto size = get_little_endian<std::uint64_t>(bytes, 8);
  const auto matches = get_little_endian<std::uint64_t>(bytes, 16);
  const auto flags = get_little_endian<std::uint64_t>(bytes, 24);
  const auto minima = get_little_endian<std::uint64_t>(bytes, 32);
  const auto steps = get_little_endian<std::uint64_t>(bytes, 40);

  // The lengths, compared without overflow: the counts against the room the bytes have.
  const std::uint64_t room = (bytes.size() - kHeaderBytes) / 8;
  // The first comparison keeps `room - minima` from wrapping. With 72 bytes the room is 3: minima
  // 2 and steps 2 fail, as 2 > 3 - 2.
  if (minima > room || steps > room - minima) {
    refuse("truncated: the header announces " + std::to_string(minima) + " prefix minima and " +
           std::to_string(steps) + " staircase elements, which " + std::to_string(bytes.size()) +
           " bytes do not hold");
  }
  // The sum is at most `room` here, so neither it nor the product can overflow. The division above
  // rounds down, so a tail of under 8 bytes shows only now: 77 bytes for 3 elements are 5 too
  // many.
  const std::size_t wanted = kHeaderBytes + 8 * static_cast<std::size_t>(minima + steps);
  if (bytes.size() > wanted) {
    refuse("too long: " + std::to_string(bytes.size() - wanted) +
           " bytes after the piece's end at byte " + std::to_string(wanted));
  }

  if ((flags & ~kZeroFlag) != 0) refuse("unknown flags " + std::to_string(flags));
  // Keeps the cast of the size to a signed number below from turning negative.
  if (size > static_cast<std::uint64_t>(INT64_MAX)) {
    refuse("the size " + std::to_string(size) + " is beyond INT64_MAX");
  }
  if (size == 0 && (minima != 0 || steps != 0 || matches != 0 || flags != 0)) {
    refuse("sizes disagree: an empty piece holds no elements, matches or 0");
  }
  // Makes both lists non-empty whenever the size is not 0, which the calls of back() and front()
  // below depend on.
  if (size != 0 && (minima == 0 || steps == 0)) {
    refuse("sizes disagree: a piece of " + std::to_string(size) +
           " values has at least one prefix minimum and one staircase element");
  }
  if (minima > size || steps > size) {
    refuse("sizes disagree: more prefix minima or staircase elements than the " +
           std::to_string(size) + " values");
  }
  // `size - minima` cannot wrap, as minima above the size were refused just before. Of 5 values
  // with 2 prefix minima, at most 3 can be inner matches.
  if (matches > size - minima) {
    refuse("sizes disagree: " + std::to_string(matches) + " inner matches, but only " +
           std::to_string(size - minima) + " of the values are no prefix minimum");
  }

  std::vector<std::int64_t> minima_read =
      get_values(bytes, kHeaderBytes, static_cast<std::size_t>(minima));
  const std::vector<std::int64_t> stairs = get_values(
      bytes, kHeaderBytes + 8 * static_cast<std::size_t>(minima), static_cast<std::size_t>(steps));
  // Finds a neighbour pair where the left is less than or equal to the right, so equal neighbours
  // are refused too: 5, 3, 3 fails at the second 3.
  if (std::adjacent_find(minima_read.begin(), minima_read.end(), std::less_equal<>()) !=
      minima_read.end()) {
    refuse("prefix minima out of order: each must be below the one before");
  }
  if (std::adjacent_find(stairs.begin(), stairs.end(), std::greater_equal<>()) != stairs.end()) {
    refuse("staircase out of order: each element must be above the one before");
  }
  if (size != 0 && !cut && minima_read.back() != stairs.front()) {
    refuse("the last prefix minimum (the stretch's minimum) is not the staircase's lowest element");
  }
  // Minima cut short may end above the stretch's minimum, never below it: 9, 7 goes with a
  // staircase from 2, but not with one from 8.
  if (size != 0 && cut && minima_read.back() < stairs.front()) {
    refuse("the last prefix minimum kept is below the staircase's lowest element");
  }
  const auto holds = [](const std::vector<std::int64_t>& values) {
    return std::find(values.begin(), values.end(), 0) != values.end();
  };
  const bool zero = (flags & kZeroFlag) != 0;
  // Checked one way only: a set flag with no 0 in either list is accepted, since the 0 may have
  // been removed from the staircase.
  if (!zero && (holds(minima_read) || holds(stairs))) {
    refuse("a 0 among the elements, but the flag says no value is 0");
  }
  return block_of(static_cast<std::int64_t>(size), zero, static_cast<std::int64_t>(matches),
                  std::move(minima_read), stairs);
}

}  // namespace detail

Piece Piece::from_bytes(std::span<const std::byte> bytes) {
  // Passes false for `cut`, so the last prefix minimum must equal the staircase's lowest element.
  return detail::PieceAccess::of(
      std::make_shared<const detail::ValueBlock>(detail::value_block_from_bytes(bytes, false)));
}

}  // namespace v3
}  // namespace staircase
