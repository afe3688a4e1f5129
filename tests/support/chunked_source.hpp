// A Source over bytes in memory that hands them out at most `chunk` at a time, so that tests
// can place refills anywhere in a token.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "staircase/reader.hpp"

namespace staircase::test {

class ChunkedSource final : public Source {
 public:
  ChunkedSource(std::string_view bytes, std::size_t chunk) : rest_(bytes), chunk_(chunk) {}

  std::size_t read(std::span<char> into) override {
    const std::size_t size = std::min({into.size(), chunk_, rest_.size()});
    std::copy_n(rest_.data(), size, into.data());
    rest_.remove_prefix(size);
    return size;
  }

 private:
  std::string_view rest_;
  std::size_t chunk_;
};

}  // namespace staircase::test
