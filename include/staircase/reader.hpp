// Reads signed 64-bit decimal integers from bytes, exactly as `std::istream >> long long`
// does in the classic locale with default flags.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "staircase/api.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {

namespace detail {
struct ReaderAccess;
}  // namespace detail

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
class STAIRCASE_API Source {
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
// to Reader::kMaxBatch values, in order.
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
// Bulk reads (read, read_batches, and read_into and read_each of <staircase/sink.hpp>) take
// 64-byte blocks at a time where the blocks hold many numbers, with the kernel chosen by
// best_kernel() or use_kernel(); every kernel reads the same values. Their loops are compiled
// into the library.
class STAIRCASE_API Reader {
 public:
  // Reads from `text`, which must outlive the reader.
  explicit Reader(std::string_view text) noexcept;
  // Reads from `source` through `buffer`, which must outlive the reader. Any buffer size works,
  // down to one byte; numbers with 32 bytes in view take the fast path, and blocks need 96, so
  // larger is faster.
  Reader(Source& source, std::span<char> buffer) noexcept;

  // Not copied: two readers would take turns at one source and its buffer. Moved: the reader
  // moved from is left reading an empty text (every read returns `end`).
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Reader(Reader&& other) noexcept;
  Reader& operator=(Reader&& other) noexcept;
  ~Reader() = default;

  // The largest batch a bulk read hands over at once.
  static constexpr std::size_t kMaxBatch = 512;

  // One read.
  [[nodiscard]] ReadResult next() noexcept;
  // Reads into `out` until it is full or a read does not end `ok`; returns how many were read.
  [[nodiscard]] std::size_t read(std::span<std::int64_t> out) noexcept;

  // What read_batches hands each batch to: `context` as given, and 1 to kMaxBatch values, in
  // order. It may throw; the reader then stands after the values it has handed over, unless the
  // read that stopped them came before that batch: then (failed() says so) after that read.
  using TakeBatch = void (*)(void* context, std::span<const std::int64_t> batch);
  // Reads up to `limit` values, handing them to `take` in batches, until a read does not end
  // `ok`. Returns how many were read (0 when `limit` is below 1); when fewer than `limit`,
  // failure() tells what stopped it.
  [[nodiscard]] std::int64_t read_batches(std::int64_t limit, TakeBatch take, void* context);
  // read_batches with a sink of the caller's (value() for a value alone, values() for a batch),
  // and with `consume`, a callable taking std::int64_t, called for each value. Both return
  // std::int64_t, as read_batches does. They are templates, defined in <staircase/sink.hpp>
  // (its top says why they are apart): include it to call them.
  template <ValueSink Sink>
  auto read_into(std::int64_t limit, Sink& sink);
  template <std::invocable<std::int64_t> Consume>
  auto read_each(std::int64_t limit, Consume&& consume);

  // The kernel of bulk reads; any of supported_kernels() may be chosen, also in the middle of
  // the input. Throws std::invalid_argument, and keeps the kernel it had, for a kernel that this
  // build lacks or this processor cannot run (kernel_supported() tells which beforehand).
  void use_kernel(Kernel kernel);
  [[nodiscard]] Kernel kernel() const noexcept { return kernel_; }

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // The read that failed the reader (`end`, `invalid` or `out_of_range`, with its value),
  // kept for good; {0, ok} while the reader has not failed.
  [[nodiscard]] ReadResult failure() const noexcept { return failure_; }
  // Values that bulk reads took with a block kernel so far; the others were read one by one.
  // A hook for tests and benchmarks that 2.1.0 put here.
  [[deprecated("a test hook, removed in 4.0")]] [[nodiscard]] std::uint64_t values_in_blocks()
      const noexcept {
    return values_in_blocks_;
  }
  // Bytes taken from the input so far, the byte that stopped a read excluded.
  [[nodiscard]] std::uint64_t consumed() const noexcept;

 private:
  // The reading loops, compiled into the library.
  friend struct detail::ReaderAccess;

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
  Kernel kernel_;
};

}  // namespace v3
}  // namespace staircase
