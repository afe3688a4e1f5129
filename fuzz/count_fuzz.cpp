// The whole computation on arbitrary bytes, with every kernel, against a model that reads with
// std::istringstream and counts matches from their definition. Counts of any size are covered: the
// model handles the zeros after the input's end without storing them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunked_source.hpp"
#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "stream_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int64_t expected = staircase::test::model_count(text);

  // Every kernel, in memory, through small refills that keep blocks out of view, and through
  // refills large enough for blocks.
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    staircase::Reader whole(text);
    whole.use_kernel(kernel);
    if (staircase::count_input(whole) != expected) std::abort();

    staircase::test::ChunkedSource source(text, 1 + size % 17);
    std::vector<char> buffer(64);
    staircase::Reader chunked(source, buffer);
    chunked.use_kernel(kernel);
    if (staircase::count_input(chunked) != expected) std::abort();

    staircase::test::ChunkedSource large_source(text, 96 + size % 300);
    std::vector<char> large_buffer(96 + size % 200);
    staircase::Reader large(large_source, large_buffer);
    large.use_kernel(kernel);
    if (staircase::count_input(large) != expected) std::abort();
  }
  return 0;
}
