// The count of a whole text in pieces against count_input over the same text. The first byte
// picks the threads (1 to 8) and the kernel, the second how many cuts (0 to 15) and where: each
// cut lands by a step from the one before, so that the fuzzer can steer them into numbers, white
// space and failures; the rest is the text. count_text as it cuts the text itself is checked too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pieces/count_text_cut.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"
#include "support/reader_matrix.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned threads = 1 + data[0] % 8;
  const staircase::Kernel kernel = staircase::test::kernel_picked(data[0] / 8);
  const std::size_t cut_count = data[1] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  for (std::size_t i = 0; i < cut_count && !text.empty(); ++i) {
    // A step of 1 to 64 bytes, taken from the text's own bytes so that it moves as they do.
    at += 1 + static_cast<std::size_t>(
                  static_cast<unsigned char>(text[(i * 31 + data[1]) % text.size()]) % 64);
    cuts.push_back(at);
  }

  staircase::Reader reader(text);
  reader.use_kernel(kernel);
  const std::int64_t expected = staircase::count_input(reader);
  if (staircase::detail::count_text_cut(text, cuts, threads, kernel) != expected) std::abort();
  if (kernel == staircase::best_kernel() && staircase::count_text(text, threads) != expected) {
    std::abort();
  }
  return 0;
}
