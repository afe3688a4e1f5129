// Reads a byte form front to back, refusing with std::invalid_argument what runs past its end,
// carries another magic or version, or goes on past its last field. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "pieces/little_endian.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

class ByteReader {
 public:
  ByteReader(std::span<const std::byte> bytes, const char* who) noexcept
      : bytes_(bytes), who_(who) {}

  [[noreturn]] void refuse(const std::string& why) const {
    throw std::invalid_argument(std::string(who_) + ": " + why);
  }

  // The 4-byte magic and the 32-bit version.
  void magic(const char (&magic)[5], std::uint32_t version) {
    (void)magic_of(magic, version, version);
  }
  // The same for versions `lowest` to `highest`: the version read.
  std::uint32_t magic_of(const char (&magic)[5], std::uint32_t lowest, std::uint32_t highest) {
    if (bytes_.size() < 8) refuse("truncated: " + std::to_string(bytes_.size()) + " bytes");
    for (std::size_t i = 0; i < 4; ++i) {
      if (bytes_[i] != static_cast<std::byte>(magic[i])) {
        refuse(std::string("the magic is not \"") + magic + "\"");
      }
    }
    at_ = 4;
    const auto v = get<std::uint32_t>("the version");
    if (v < lowest || v > highest) {
      refuse("version " + std::to_string(v) + ", where this library reads " +
             (lowest == highest ? "version " : "versions " + std::to_string(lowest) + " to ") +
             std::to_string(highest));
    }
    return v;
  }

  template <class U>
  U get(const char* what) {
    if (bytes_.size() - at_ < sizeof(U)) refuse(std::string("truncated: ") + what + " is missing");
    const U value = get_little_endian<U>(bytes_, at_);
    at_ += sizeof(U);
    return value;
  }
  std::int64_t get_signed(const char* what) {
    return static_cast<std::int64_t>(get<std::uint64_t>(what));
  }
  // A count of items of `item_bytes` each that must all be there.
  std::size_t count(std::size_t item_bytes, const char* what) {
    const auto n = get<std::uint64_t>(what);
    if (n > left() / item_bytes) refuse(std::string("truncated: ") + what + " run past the end");
    return static_cast<std::size_t>(n);
  }
  // The next `n` bytes, which must be there.
  std::span<const std::byte> take(std::uint64_t n, const char* what) {
    if (n > left()) refuse(std::string("truncated: ") + what + " runs past the end");
    const std::span<const std::byte> taken = bytes_.subspan(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return taken;
  }
  [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }
  void end() const {
    if (left() != 0) refuse("too long: " + std::to_string(left()) + " bytes after the end");
  }

 private:
  std::span<const std::byte> bytes_;
  const char* who_;
  std::size_t at_ = 0;
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
