#include "staircase/reader.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "reading/digits.hpp"
#include "reading/reader_inl.hpp"
#include "reading/sinks.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// Replaces the consumed buffer with the source's next bytes; false once the input has ended.
// Only called with the whole buffer consumed, so no byte is ever kept across a refill: a token
// split by a refill is read byte by byte by parse_slow, which carries its state in locals.
bool ReaderAccess::refill(Reader& r) noexcept {
  if (r.ended_) return false;
  r.consumed_before_ += static_cast<std::uint64_t>(r.end_ - r.begin_);
  const std::size_t got = r.source_->read(r.buffer_);
  r.begin_ = r.cur_ = r.buffer_.data();
  r.end_ = r.begin_ + got;
  r.ended_ = got == 0;
  return !r.ended_;
}

// The general case: any length of digits, any place of the buffer's end. Starts at a byte that
// is not white space.
ReadResult ReaderAccess::parse_slow(Reader& r) noexcept {
  bool negative = false;
  if (*r.cur_ == '+' || *r.cur_ == '-') {
    negative = *r.cur_ == '-';
    ++r.cur_;
  }
  const std::uint64_t limit = detail::magnitude_limit(negative);
  std::uint64_t magnitude = 0;
  bool any_digit = false;
  bool overflow = false;
  while (r.cur_ != r.end_ || refill(r)) {
    const auto digit = static_cast<unsigned char>(*r.cur_ - '0');
    if (digit > 9) break;
    ++r.cur_;
    any_digit = true;
    // magnitude * 10 + digit <= limit, tested without overflowing. Once out of range, the
    // remaining digits are still taken, as the stream does.
    if (magnitude > (limit - digit) / 10) {
      overflow = true;
    } else if (!overflow) {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (!any_digit) return fail(r, 0, ReadStatus::invalid);
  if (overflow) return fail(r, detail::nearest_bound(negative), ReadStatus::out_of_range);
  return {detail::with_sign(negative, magnitude), ReadStatus::ok};
}

}  // namespace detail

Reader::Reader(std::string_view text) noexcept
    : begin_(text.data()),
      cur_(text.data()),
      end_(text.data() + text.size()),
      ended_(true),
      kernel_(best_kernel()) {}

Reader::Reader(Source& source, std::span<char> buffer) noexcept
    : begin_(buffer.data()),
      cur_(buffer.data()),
      end_(buffer.data()),
      source_(&source),
      buffer_(buffer),
      kernel_(best_kernel()) {}

Reader::Reader(Reader&& other) noexcept : Reader(std::string_view()) { *this = std::move(other); }

// Takes every member; the reader moved from is left as one over an empty text, with its kernel.
Reader& Reader::operator=(Reader&& other) noexcept {
  if (this == &other) return *this;
  begin_ = std::exchange(other.begin_, nullptr);
  cur_ = std::exchange(other.cur_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  source_ = std::exchange(other.source_, nullptr);
  buffer_ = std::exchange(other.buffer_, {});
  consumed_before_ = std::exchange(other.consumed_before_, 0);
  values_in_blocks_ = std::exchange(other.values_in_blocks_, 0);
  failure_ = std::exchange(other.failure_, ReadResult{0, ReadStatus::ok});
  failed_ = std::exchange(other.failed_, false);
  ended_ = std::exchange(other.ended_, true);
  kernel_ = other.kernel_;
  return *this;
}

ReadResult Reader::next() noexcept { return detail::ReaderAccess::next(*this); }

std::size_t Reader::read(std::span<std::int64_t> out) noexcept {
  detail::IntoSpan sink{out.data()};
  return static_cast<std::size_t>(
      detail::ReaderAccess::read_into(*this, static_cast<std::int64_t>(out.size()), sink));
}

std::int64_t Reader::read_batches(std::int64_t limit, TakeBatch take, void* context) {
  detail::ForwardBatches sink{take, context};
  return detail::ReaderAccess::read_into(*this, limit, sink);
}

void Reader::use_kernel(Kernel kernel) {
  if (!kernel_supported(kernel)) {
    throw std::invalid_argument(std::string("staircase::Reader::use_kernel: the kernel ") +
                                kernel_name(kernel) + " does not run here (it needs" +
                                kernel_features(kernel) + ")");
  }
  kernel_ = kernel;
}

std::uint64_t Reader::consumed() const noexcept {
  return consumed_before_ + static_cast<std::uint64_t>(cur_ - begin_);
}

}  // namespace v3
}  // namespace staircase
