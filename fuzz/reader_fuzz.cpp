// The reader against std::istringstream on arbitrary bytes: the same values, the same failure
// at the same place, whatever the refill size, read one by one and in bulk. The first two bytes
// choose the size of the source's chunks, of the reader's buffer and of the bulk reads, and the
// kernel of the bulk reads; the rest is the text. One kernel a run keeps the rate high; the
// fuzzer reaches every kernel by changing those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "models/stream_model.hpp"
#include "staircase/reader.hpp"
#include "support/chunked_source.hpp"
#include "support/reader_matrix.hpp"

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
  const staircase::test::StreamReads expected = staircase::test::stream_reads(text);

  // One by one, through small refills and in memory.
  staircase::test::ChunkedSource source(text, chunk);
  std::vector<char> buffer(buffer_size);
  staircase::Reader chunked(source, buffer);
  staircase::Reader whole(text);
  for (staircase::Reader* reader : {&chunked, &whole}) {
    for (const std::int64_t value : expected.values) {
      const staircase::ReadResult got = reader->next();
      check(got.status == staircase::ReadStatus::ok && got.value == value);
    }
    const staircase::ReadResult stop = reader->next();
    check(stop.status == expected.stop.status);
    check(stop.status == staircase::ReadStatus::end || stop.value == expected.stop.value);
    check(reader->consumed() == expected.position);
  }

  // In bulk with the kernel the bytes pick, in memory or through refills large enough for
  // blocks.
  const std::size_t batch = 1 + data[0] / 64u + data[1] % 70u;
  const staircase::Kernel kernel = staircase::test::kernel_picked(data[0] ^ data[1]);
  const staircase::test::Refills ways[] = {staircase::test::kInMemory,
                                           {1 + (data[0] * 37u) % 512u, 96 + buffer_size}};
  staircase::test::for_each_reader(
      text, std::span(&ways[(data[1] >> 4) & 1], 1),
      [&](staircase::Reader& reader, const std::string&) {
        check(staircase::test::bulk_mismatch(reader, expected, batch).empty());
      },
      std::span(&kernel, 1));
  return 0;
}
