// The reader against std::istringstream on arbitrary bytes: the same values, the same failure
// at the same place, whatever the refill size, read one by one or in bulk with every kernel.
// The first two bytes choose the size of the source's chunks, of the reader's buffer and of
// the bulk reads; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunked_source.hpp"
#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "stream_model.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Reads all of `text` through `reader` with `kernel`, `batch_size` values at a time, and checks
// it against the stream.
void check_bulk(staircase::Reader& reader, staircase::Kernel kernel, const std::string& text,
                std::size_t batch_size) {
  reader.use_kernel(kernel);
  std::istringstream oracle(text);
  std::vector<std::int64_t> batch(batch_size);
  for (;;) {
    const std::size_t count = reader.read(batch);
    for (std::size_t i = 0; i < count; ++i) {
      const staircase::ReadResult expected = staircase::test::stream_read(oracle);
      check(expected.status == staircase::ReadStatus::ok && expected.value == batch[i]);
    }
    if (count < batch.size()) break;
  }
  const staircase::ReadResult stop = staircase::test::stream_read(oracle);
  check(reader.failure().status == stop.status);
  check(stop.status == staircase::ReadStatus::end || reader.failure().value == stop.value);
  check(reader.consumed() == staircase::test::stream_position(oracle));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::size_t buffer_size = 1 + data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::istringstream oracle(text);
  staircase::test::ChunkedSource source(text, chunk);
  std::vector<char> buffer(buffer_size);
  staircase::Reader chunked(source, buffer);
  staircase::Reader whole(text);
  for (;;) {
    const staircase::ReadResult expected = staircase::test::stream_read(oracle);
    const std::uint64_t position = staircase::test::stream_position(oracle);
    for (staircase::Reader* reader : {&chunked, &whole}) {
      const staircase::ReadResult got = reader->next();
      check(got.status == expected.status);
      check(got.status == staircase::ReadStatus::end || got.value == expected.value);
      check(reader->consumed() == position);
    }
    if (expected.status != staircase::ReadStatus::ok) break;
  }

  // The same text in bulk with every kernel, in memory and through refills large enough for
  // blocks: read() must give the values that next() gave, and stop the same way.
  const std::size_t batch_size = 1 + data[0] / 64u + data[1] % 70u;
  const std::size_t bulk_chunk = 1 + (data[0] * 37u) % 512u;
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    staircase::Reader bulk_whole(text);
    check_bulk(bulk_whole, kernel, text, batch_size);
    staircase::test::ChunkedSource bulk_source(text, bulk_chunk);
    std::vector<char> bulk_buffer(96 + buffer_size);
    staircase::Reader bulk(bulk_source, bulk_buffer);
    check_bulk(bulk, kernel, text, batch_size);
  }
  return 0;
}
