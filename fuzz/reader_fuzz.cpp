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
#include "reader_matrix.hpp"
#include "staircase/reader.hpp"
#include "stream_model.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::size_t buffer_size = 1 + data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  // One by one, through small refills and in memory.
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

  // In bulk with every kernel, in memory and through refills large enough for blocks.
  const std::size_t batch = 1 + data[0] / 64u + data[1] % 70u;
  const staircase::test::Refills large{1 + (data[0] * 37u) % 512u, 96 + buffer_size};
  staircase::test::for_each_reader(
      text, {staircase::test::kInMemory, large},
      [&](staircase::Reader& reader, const std::string&) {
        check(staircase::test::bulk_mismatch(reader, text, batch).empty());
      });
  return 0;
}
