// The byte forms of the plan's steps: a block's header, an ask, questions and an answer, each
// with its magic and version, little-endian, checked as it is read back.
#include <cstring>
#include <stdexcept>
#include <string>

#include "pieces/byte_reader.hpp"
#include "pieces/little_endian.hpp"
#include "pieces/plan_checks.hpp"
#include "staircase/plan.hpp"

namespace staircase {
// Writes and reads the four messages that pass between the plan and the blocks. Each starts with
// four letters and a version, then holds fixed-width fields, and in two of them a counted list. A
// writer and its reader agree only through the order and width of their fields, so a change to one
// must be made in the other. Readers check the rules between fields as well as the fields, and the
// rules for a header stand apart in check_header because the Plan constructor applies them too, to
// headers that may never have been bytes.
inline namespace v3 {
namespace detail {

// Throws std::invalid_argument at the first rule broken, with `who` in front of the message to
// name the caller. Later rules lean on earlier ones, such as the signs being checked before the
// cast to unsigned.
void check_header(const BlockHeader& h, const std::string& who) {
  const auto refuse = [&](const char* why) { throw std::invalid_argument(who + ": " + why); };
  if (h.kind > BlockKind::head) refuse("an unknown kind of block");
  if (h.values < 0 || h.inner_matches < 0 || h.limit < 0) refuse("a negative size");
  if (h.values == 0) {
    if (h.inner_matches != 0 || h.zero || h.minimum != 0 || h.first != 0 || h.prefix_minima != 0 ||
        h.staircase != 0) {
      refuse("a block without values holds nothing else");
    }
  } else {
    const auto values = static_cast<std::uint64_t>(h.values);
    if (h.prefix_minima < 1 || h.prefix_minima > values || h.staircase < 1 ||
        h.staircase > values) {
      refuse("prefix minima or a staircase that its values cannot have");
    }
    // The cast and the subtraction are sound because prefix_minima lies between 1 and `values` by
    // now. Ten values with 3 prefix minima leave room for 7 inner matches.
    if (h.inner_matches > h.values - static_cast<std::int64_t>(h.prefix_minima)) {
      refuse("more inner matches than values that are no prefix minimum");
    }
    // The first value is the first prefix minimum and the minimum is the last, so there is exactly
    // one when the two are equal. First 5 and minimum 2 with one prefix minimum is refused, as is
    // first 5 and minimum 5 with two.
    if (h.first < h.minimum || (h.prefix_minima == 1) != (h.first == h.minimum)) {
      refuse("a first value and a minimum that its prefix minima cannot have");
    }
    // The reverse is allowed: 4, 0, -1 has the flag set though neither its first value nor its
    // minimum is 0.
    if ((h.minimum == 0 || h.first == 0) && !h.zero)
      refuse("a 0 among its values without the flag");
  }
  if (h.count_status > ReadStatus::out_of_range) refuse("an unknown read status");
  if (h.kind != BlockKind::head && (h.count_status != ReadStatus::end || h.count != 0)) {
    refuse("a count in a block that is not the input's start");
  }
  if (h.kind == BlockKind::values && (h.failed || h.limit != 0)) {
    refuse("a failed read or a limit in a block of values");
  }
  // A failed read still counts as a value, so the block must hold at least one. The exception is a
  // head whose count itself did not read, which has no values.
  if (h.failed && h.values == 0 &&
      !(h.kind == BlockKind::head && h.count_status != ReadStatus::ok)) {
    refuse("a failed read without its value");
  }
  if (h.limit != 0 && (h.kind != BlockKind::text || h.values > h.limit)) {
    refuse("a limit on a block that is not a text block read again, or below its values");
  }
  if (h.kind == BlockKind::head) {
    switch (h.count_status) {
      case ReadStatus::end:
        if (h.count != 0 || h.values != 0 || h.failed) refuse("values without a count");
        break;
      case ReadStatus::invalid:
      case ReadStatus::out_of_range:
        if (h.values != 0 || !h.failed) refuse("values after a failed count");
        // The conditional splits the two failures: an invalid count must be 0, an out-of-range one
        // must be INT64_MIN or INT64_MAX, as stream extraction leaves them.
        if (h.count_status == ReadStatus::invalid ? h.count != 0
                                                  : h.count != INT64_MIN && h.count != INT64_MAX) {
          refuse("a failed count's value is 0, or a bound when out of range");
        }
        break;
      case ReadStatus::ok:
        // A count of 0 or below allows no values; the max keeps a count of -3 from being compared
        // as a negative limit.
        if (h.values > std::max<std::int64_t>(h.count, 0)) refuse("more values than the count");
        break;
    }
  }
}

}  // namespace detail

namespace {

using detail::ByteReader;
using detail::put_little_endian;

constexpr std::uint32_t kVersion = 1;

// The array of 5 is four letters and the literal's terminating null, which the loop leaves out.
void put_magic(std::vector<std::byte>& out, const char (&magic)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(magic[i]));
  put_little_endian(out, kVersion);
}

void put_signed(std::vector<std::byte>& out, std::int64_t v) {
  put_little_endian(out, static_cast<std::uint64_t>(v));
}

// The values of a Questions or prefix minima: a count, then the values.
void put_values(std::vector<std::byte>& out, std::span<const std::int64_t> values) {
  put_little_endian(out, std::uint64_t{values.size()});
  for (const std::int64_t v : values) put_signed(out, v);
}

}  // namespace

std::vector<std::byte> BlockHeader::to_bytes() const {
  std::vector<std::byte> out;
  out.reserve(96);
  put_magic(out, "STCH");
  std::uint32_t flags = 0;
  flags |= zero ? 1U : 0U;
  flags |= failed ? 2U : 0U;
  // The casts choose how many bytes each field takes: one for the kind, one for the status and two
  // for the flags, matching the types from_bytes asks for.
  put_little_endian(out, static_cast<std::uint8_t>(kind));
  put_little_endian(out, static_cast<std::uint8_t>(count_status));
  put_little_endian(out, static_cast<std::uint16_t>(flags));
  put_little_endian(out, block);
  put_signed(out, values);
  put_signed(out, inner_matches);
  put_signed(out, minimum);
  put_signed(out, first);
  put_little_endian(out, prefix_minima);
  put_little_endian(out, staircase);
  put_signed(out, limit);
  put_signed(out, count);
  put_little_endian(out, std::uint64_t{0});  // room for what a later version adds
  return out;
}

BlockHeader BlockHeader::from_bytes(std::span<const std::byte> bytes) {
  ByteReader in(bytes, "staircase::BlockHeader::from_bytes");
  in.magic("STCH", kVersion);
  BlockHeader h;
  // Any byte value passes this cast and the next; check_header refuses the unknown ones once all
  // fields are read.
  h.kind = static_cast<BlockKind>(in.get<std::uint8_t>("the kind"));
  h.count_status = static_cast<ReadStatus>(in.get<std::uint8_t>("the count's status"));
  const auto flags = in.get<std::uint16_t>("the flags");
  if ((flags & ~3U) != 0) in.refuse("unknown flags");
  h.zero = (flags & 1U) != 0;
  h.failed = (flags & 2U) != 0;
  h.block = in.get<std::uint64_t>("the block");
  h.values = in.get_signed("the values");
  h.inner_matches = in.get_signed("the inner matches");
  h.minimum = in.get_signed("the minimum");
  h.first = in.get_signed("the first value");
  h.prefix_minima = in.get<std::uint64_t>("the prefix minima");
  h.staircase = in.get<std::uint64_t>("the staircase");
  h.limit = in.get_signed("the limit");
  h.count = in.get_signed("the count");
  if (in.get<std::uint64_t>("the reserved word") != 0) in.refuse("a reserved word not 0");
  in.end();
  detail::check_header(h, "staircase::BlockHeader::from_bytes");
  return h;
}

std::vector<std::byte> Ask::to_bytes() const {
  std::vector<std::byte> out;
  // 32 is 4 for the letters, 4 for the version and 8 each for block, threshold and count; every
  // earlier block adds 16.
  out.reserve(32 + 16 * earlier.size());
  put_magic(out, "STCA");
  put_little_endian(out, block);
  put_signed(out, threshold);
  put_little_endian(out, std::uint64_t{earlier.size()});
  for (const Earlier& e : earlier) {
    put_little_endian(out, e.block);
    put_signed(out, e.minimum);
  }
  return out;
}

Ask Ask::from_bytes(std::span<const std::byte> bytes) {
  ByteReader in(bytes, "staircase::Ask::from_bytes");
  in.magic("STCA", kVersion);
  Ask ask;
  ask.block = in.get<std::uint64_t>("the block");
  ask.threshold = in.get_signed("the threshold");
  const std::size_t size = in.count(16, "the earlier blocks");
  // Also makes the front() after the loop valid.
  if (size == 0) in.refuse("an ask without an earlier block");
  ask.earlier.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Braces evaluate their parts from left to right, so the block is read before its minimum, in
    // the order written. Function arguments would not promise that.
    const Earlier e{in.get<std::uint64_t>("a block"), in.get_signed("a minimum")};
    // Both numbers must rise strictly. For block 7, the pairs (2, -4), (5, 1) pass, while (2, -4),
    // (3, -4) fail on the equal minimum.
    if (e.block >= ask.block ||
        (!ask.earlier.empty() &&
         (e.block <= ask.earlier.back().block || e.minimum <= ask.earlier.back().minimum))) {
      in.refuse("earlier blocks not before the block, or not ascending in block and minimum");
    }
    ask.earlier.push_back(e);
  }
  // The minima ascend, so the first is the lowest and stands for all of them.
  if (ask.earlier.front().minimum < ask.threshold)
    in.refuse("an earlier block below the threshold");
  in.end();
  return ask;
}

std::vector<std::byte> Questions::to_bytes() const {
  std::vector<std::byte> out;
  out.reserve(32 + 8 * values.size());
  put_magic(out, "STCQ");
  put_little_endian(out, from);
  put_little_endian(out, to);
  put_values(out, values);
  return out;
}

Questions Questions::from_bytes(std::span<const std::byte> bytes) {
  ByteReader in(bytes, "staircase::Questions::from_bytes");
  in.magic("STCQ", kVersion);
  Questions q;
  q.from = in.get<std::uint64_t>("the asking block");
  q.to = in.get<std::uint64_t>("the block asked");
  if (q.to >= q.from) in.refuse("a block asked that is not before the asking one");
  const std::size_t size = in.count(8, "the values");
  q.values.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::int64_t v = in.get_signed("a value");
    // Equal neighbours are refused as well, so no value is asked twice in one message. An empty
    // list passes.
    if (!q.values.empty() && v >= q.values.back()) in.refuse("values not descending");
    q.values.push_back(v);
  }
  in.end();
  return q;
}

std::vector<std::byte> Answer::to_bytes() const {
  std::vector<std::byte> out;
  out.reserve(40);
  put_magic(out, "STCR");
  put_little_endian(out, from);
  put_little_endian(out, to);
  put_signed(out, asked);
  put_signed(out, hits);
  return out;
}

Answer Answer::from_bytes(std::span<const std::byte> bytes) {
  ByteReader in(bytes, "staircase::Answer::from_bytes");
  in.magic("STCR", kVersion);
  Answer a;
  a.from = in.get<std::uint64_t>("the asking block");
  a.to = in.get<std::uint64_t>("the block asked");
  a.asked = in.get_signed("the questions");
  a.hits = in.get_signed("the hits");
  if (a.to >= a.from) in.refuse("a block asked that is not before the asking one");
  // Zero questions with zero hits is accepted. Plan::count checks the hits again, since an Answer
  // need not come from bytes.
  if (a.asked < 0 || a.hits < 0 || a.hits > a.asked) in.refuse("more hits than questions");
  in.end();
  return a;
}

}  // namespace v3
}  // namespace staircase
