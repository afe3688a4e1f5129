#include "staircase/reader.hpp"

#include "staircase/detail/digits.hpp"

namespace staircase {

// Replaces the consumed buffer with the source's next bytes; false once the input has ended.
// Only called with the whole buffer consumed, so no byte is ever kept across a refill: a token
// split by a refill is read byte by byte by parse_slow, which carries its state in locals.
bool Reader::refill() noexcept {
  if (ended_) return false;
  consumed_before_ += static_cast<std::uint64_t>(end_ - begin_);
  const std::size_t got = source_->read(buffer_);
  begin_ = cur_ = buffer_.data();
  end_ = begin_ + got;
  ended_ = got == 0;
  return !ended_;
}

// The general case: any length of digits, any place of the buffer's end. Starts at a byte that
// is not white space.
ReadResult Reader::parse_slow() noexcept {
  bool negative = false;
  if (*cur_ == '+' || *cur_ == '-') {
    negative = *cur_ == '-';
    ++cur_;
  }
  const std::uint64_t limit = detail::magnitude_limit(negative);
  std::uint64_t magnitude = 0;
  bool any_digit = false;
  bool overflow = false;
  while (cur_ != end_ || refill()) {
    const auto digit = static_cast<unsigned char>(*cur_ - '0');
    if (digit > 9) break;
    ++cur_;
    any_digit = true;
    // magnitude * 10 + digit <= limit, tested without overflowing. Once out of range, the
    // remaining digits are still taken, as the stream does.
    if (magnitude > (limit - digit) / 10) {
      overflow = true;
    } else if (!overflow) {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (!any_digit) return fail(0, ReadStatus::invalid);
  if (overflow) return fail(detail::nearest_bound(negative), ReadStatus::out_of_range);
  return {detail::with_sign(negative, magnitude), ReadStatus::ok};
}

}  // namespace staircase
