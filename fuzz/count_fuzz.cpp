// The whole computation on arbitrary bytes, with every kernel, against a model that reads with
// std::istringstream and counts matches from their definition. Counts of any size are covered:
// the model handles the zeros after the input's end without storing them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reader_matrix.hpp"
#include "staircase/count.hpp"
#include "stream_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int64_t expected = staircase::test::model_count(text);

  // Every kernel, in memory, through small refills that keep blocks out of view, and through
  // refills large enough for blocks.
  const staircase::test::Refills small{1 + size % 17, 64};
  const staircase::test::Refills large{96 + size % 300, 96 + size % 200};
  staircase::test::for_each_reader(text, {staircase::test::kInMemory, small, large},
                                   [&](staircase::Reader& reader, const std::string&) {
                                     if (staircase::count_input(reader) != expected) std::abort();
                                   });
  return 0;
}
