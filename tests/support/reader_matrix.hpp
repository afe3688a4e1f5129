// The ways tests and fuzz targets read one text: every kernel the machine supports, over the
// text in memory and through refills of chosen sizes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "support/chunked_source.hpp"
#include "support/text_pieces.hpp"

namespace staircase::test {

// How a Reader gets the text: whole in memory (chunk 0), or from a ChunkedSource that hands out
// `chunk` bytes at a time into a buffer of `buffer` bytes.
struct Refills {
  std::size_t chunk = 0;
  std::size_t buffer = 0;
};

inline constexpr Refills kInMemory{};
// So small that no block is ever in view: every kernel reads one by one.
inline constexpr Refills kSmallRefills{3, 7};
// Large enough that blocks are in view, and still a refill every few blocks.
inline constexpr Refills kLargeRefills{300, 400};

inline std::string how(Kernel kernel, Refills refills) {
  std::string text = std::string("kernel ") + kernel_name(kernel);
  if (refills.chunk == 0) return text + ", in memory";
  return text + ", chunk " + std::to_string(refills.chunk) + ", buffer " +
         std::to_string(refills.buffer);
}

// One of the kernels the machine supports, picked by any number (a byte of a fuzz input).
inline Kernel kernel_picked(std::size_t pick) {
  const std::span<const Kernel> kernels = supported_kernels();
  return kernels[pick % kernels.size()];
}

// Calls `check(reader, how)` with a fresh Reader over `text` for each way of `ways` and each of
// `kernels`, `how` saying which.
template <class Check>
void for_each_reader(std::string_view text, std::span<const Refills> ways, Check&& check,
                     std::span<const Kernel> kernels = supported_kernels()) {
  for (const Kernel kernel : kernels) {
    for (const Refills refills : ways) {
      std::optional<ChunkedSource> source;
      std::vector<char> buffer;
      std::optional<Reader> reader;
      if (refills.chunk == 0) {
        reader.emplace(text);
      } else {
        source.emplace(text, refills.chunk);
        buffer.resize(refills.buffer);
        reader.emplace(*source, buffer);
      }
      reader->use_kernel(kernel);
      check(*reader, how(kernel, refills));
    }
  }
}

template <class Check>
void for_each_reader(std::string_view text, std::initializer_list<Refills> ways, Check&& check) {
  for_each_reader(text, std::span(ways.begin(), ways.size()), check);
}

// The same in memory and through small and large refills.
template <class Check>
void for_each_reader(std::string_view text, Check&& check) {
  for_each_reader(text, {kInMemory, kSmallRefills, kLargeRefills}, check);
}

}  // namespace staircase::test
