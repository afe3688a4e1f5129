// The whole computation on arbitrary bytes against a model that reads with std::istringstream
// and counts matches from their definition. Counts of any size are covered: the model handles
// the zeros after the input's end without storing them. The input's size picks the kernel and
// the refills (in memory, small refills that keep blocks out of view, refills large enough for
// blocks), so that each run counts once and the fuzzer reaches all of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "models/stream_model.hpp"
#include "staircase/count.hpp"
#include "support/reader_matrix.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int64_t expected = staircase::test::model_count(text);

  const staircase::test::Refills ways[] = {
      staircase::test::kInMemory, {1 + size % 17, 64}, {96 + size % 300, 96 + size % 200}};
  const staircase::Kernel kernel = staircase::test::kernel_picked(size);
  const staircase::test::Refills way = ways[(size / 3) % std::size(ways)];
  staircase::test::for_each_reader(
      text, std::span(&way, 1),
      [&](staircase::Reader& reader, const std::string&) {
        if (staircase::count_input(reader) != expected) std::abort();
      },
      std::span(&kernel, 1));
  return 0;
}
