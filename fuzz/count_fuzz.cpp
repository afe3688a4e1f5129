// The whole computation on arbitrary bytes against a model that reads with std::istringstream
// and counts matches from their definition. Counts of any size are covered: the model handles
// the zeros after the input's end without storing them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunked_source.hpp"
#include "staircase/count.hpp"
#include "stream_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int64_t expected = staircase::test::model_count(text);

  staircase::Reader whole(text);
  if (staircase::count_input(whole) != expected) std::abort();

  staircase::test::ChunkedSource source(text, 1 + size % 17);
  std::vector<char> buffer(64);
  staircase::Reader chunked(source, buffer);
  if (staircase::count_input(chunked) != expected) std::abort();
  return 0;
}
