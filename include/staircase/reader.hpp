// Reads signed 64-bit decimal integers from bytes, exactly as `std::istream >> long long`
// does in the classic locale with default flags.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "staircase/detail/batch_sizes.hpp"
#include "staircase/kernel.hpp"

namespace staircase {

// How one read ended.
enum class ReadStatus : std::uint8_t {
  ok,            // a number was read
  end,           // nothing was read: the input ended, or an earlier read failed
  invalid,       // no digit where a number should start; the value is 0
  out_of_range,  // the number does not fit; the value is the nearest bound
};

struct ReadResult {
  std::int64_t value;  // meaningful unless the status is `end`
  ReadStatus status;
};

// Where a refillable Reader gets its bytes.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;

  // Fills a prefix of `into` (never empty) and returns its length; 0 means the input has
  // ended. A source that fails reports it its own way and returns 0.
  virtual std::size_t read(std::span<char> into) = 0;
};

// Where Reader::read_into puts values: `value` takes a value read alone, `values` a batch of up
// to Reader::kMaxBatch values, in order. Both inline into the reading loop, so that reading and
// using values overlap.
template <class S>
concept ValueSink = requires(S& sink, std::int64_t value, std::span<const std::int64_t> batch) {
  sink.value(value);
  sink.values(batch);
};

// Turns bytes into values, one read at a time. Like a stream, it fails for good on the first
// read that does not end `ok`: every later read returns `end`.
//
// Rules of a read: the white space of the classic locale (space, \t, \n, \v, \f, \r) is
// skipped; then an optional '+' or '-' and a run of decimal digits are taken. The read stops
// at the first byte that cannot continue the number and leaves it for the next read.
//
// Bulk reads (read_into, read_each, read) take 64-byte blocks at a time where the blocks hold
// many numbers, with the kernel chosen by best_kernel() or use_kernel(); every kernel reads the
// same values.
class Reader {
 public:
  // Reads from `text`, which must outlive the reader.
  explicit Reader(std::string_view text) noexcept;
  // Reads from `source` through `buffer`, which must outlive the reader. Any buffer size works,
  // down to one byte; numbers with 32 bytes in view take the fast path, and blocks need 96, so
  // larger is faster.
  Reader(Source& source, std::span<char> buffer) noexcept;

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() = default;

  // The largest batch read_into hands over at once.
  static constexpr std::size_t kMaxBatch = detail::kMaxBatch;

  // One read.
  ReadResult next() noexcept;
  // Reads up to `limit` values into `sink` until a read does not end `ok`. Returns how many
  // were read (0 when `limit` is below 1); when fewer than `limit`, failure() tells what
  // stopped it.
  template <ValueSink Sink>
  std::int64_t read_into(std::int64_t limit, Sink& sink);
  // read_into with `consume`, a callable taking std::int64_t, called for each value.
  template <std::invocable<std::int64_t> Consume>
  std::int64_t read_each(std::int64_t limit, Consume&& consume);
  // Reads into `out` until it is full or a read does not end `ok`; returns how many were read.
  std::size_t read(std::span<std::int64_t> out) noexcept;

  // The kernel of bulk reads; any of supported_kernels() may be chosen, also in the middle of
  // the input.
  void use_kernel(Kernel kernel) noexcept { kernel_ = kernel; }
  [[nodiscard]] Kernel kernel() const noexcept { return kernel_; }

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // The read that failed the reader (`end`, `invalid` or `out_of_range`, with its value),
  // kept for good; {0, ok} while the reader has not failed.
  [[nodiscard]] ReadResult failure() const noexcept { return failure_; }
  // Values that bulk reads took with a block kernel so far; the others were read one by one.
  // Tells tests and benchmarks whether the kernels take what they should.
  [[nodiscard]] std::uint64_t values_in_blocks() const noexcept { return values_in_blocks_; }
  // Bytes taken from the input so far, the byte that stopped a read excluded.
  [[nodiscard]] std::uint64_t consumed() const noexcept {
    return consumed_before_ + static_cast<std::uint64_t>(cur_ - begin_);
  }

 private:
  // Bytes that must be in view for the fast path: a sign, and what parse_digits reads (three
  // 8-byte words), with room to spare (parse_fast asserts it).
  static constexpr std::ptrdiff_t kFastWindow = 32;
  // Tokens read one by one after a block that does not suit, before the next try; the number
  // doubles while blocks keep failing, up to kMaxBackOff.
  static constexpr std::int64_t kFirstBackOff = 4;
  static constexpr std::int64_t kMaxBackOff = 1024;
  // A stretch of at least this many tokens read one by one hands each value over as it is read.
  static constexpr std::int64_t kMinStretchHandedOverAlone = 64;
  // Bulk reads hand values over once they have collected this many.
  static constexpr std::size_t kHandOver = detail::kHandOver;

  template <class Sink>
  std::int64_t read_one_by_one(std::int64_t limit, Sink& sink);
  template <class K, class Sink>
  std::int64_t read_blocks(std::int64_t limit, Sink& sink);

  bool skip_space() noexcept;
  bool refill() noexcept;
  ReadResult parse_fast() noexcept;
  ReadResult parse_slow() noexcept;
  ReadResult fail(std::int64_t value, ReadStatus status) noexcept;

  const char* begin_;
  const char* cur_;
  const char* end_;
  Source* source_ = nullptr;
  std::span<char> buffer_;
  std::uint64_t consumed_before_ = 0;  // bytes of the buffers before the current one
  std::uint64_t values_in_blocks_ = 0;
  ReadResult failure_{0, ReadStatus::ok};
  bool failed_ = false;
  bool ended_ = false;  // the source said the input has ended; it is not asked again
  Kernel kernel_ = best_kernel();
};

}  // namespace staircase

#include "staircase/detail/reader_inl.hpp"
