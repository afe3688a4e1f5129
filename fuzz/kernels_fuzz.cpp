// Every kernel this processor runs, on the same bytes: each must read the same values and stop
// with the same failure after the same bytes, and so must a reader that changes kernel at every
// bulk read. No model here: the kernels are each other's reference, one by one (which takes no
// blocks) among them. The first byte chooses the size of the bulk reads, the second whether the
// text is read in memory or through refills large enough for blocks; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "staircase/sink.hpp"
#include "support/reader_matrix.hpp"

namespace {

using staircase::Kernel;
using staircase::Reader;

void check(bool ok) {
  if (!ok) std::abort();
}

// What a reader read to its end: the values, the failure that stopped it, the bytes it took.
struct Reading {
  std::vector<std::int64_t> values;
  staircase::ReadResult failure{0, staircase::ReadStatus::ok};
  std::uint64_t consumed = 0;

  [[nodiscard]] bool same_as(const Reading& other) const {
    return values == other.values && failure.status == other.failure.status &&
           failure.value == other.failure.value && consumed == other.consumed;
  }
};

// Reads to the end in bulk reads of `batch` values each, the i-th with `kernel_of(i)`.
template <class KernelOf>
Reading read_to_the_end(Reader& reader, std::int64_t batch, KernelOf kernel_of) {
  Reading reading;
  for (std::size_t i = 0;; ++i) {
    reader.use_kernel(kernel_of(i));
    const std::int64_t read =
        reader.read_each(batch, [&](std::int64_t value) { reading.values.push_back(value); });
    if (read < batch) break;
  }
  check(reader.failed());
  reading.failure = reader.failure();
  reading.consumed = reader.consumed();
  return reading;
}

// Bulk reads of one value, of a few, of about a hand-over, of more than a batch, of everything.
constexpr std::int64_t kBatches[] = {1, 2, 3, 5, 8, 31, 64, 100, 511, 512, 513, 4096, INT64_MAX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t batch = kBatches[data[0] % std::size(kBatches)];
  const staircase::test::Refills refills =
      (data[1] & 1) == 0 ? staircase::test::kInMemory
                         : staircase::test::Refills{1 + (data[1] * 37u) % 512u, 96u + data[1]};
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::span<const Kernel> kernels = staircase::supported_kernels();

  std::vector<Reading> readings;
  staircase::test::for_each_reader(
      text, std::span(&refills, 1),
      [&](Reader& reader, const std::string&) {
        const Kernel kernel = reader.kernel();
        readings.push_back(read_to_the_end(reader, batch, [&](std::size_t) { return kernel; }));
      },
      kernels);
  staircase::test::for_each_reader(
      text, std::span(&refills, 1),
      [&](Reader& reader, const std::string&) {
        readings.push_back(read_to_the_end(
            reader, batch, [&](std::size_t i) { return kernels[(i + data[0]) % kernels.size()]; }));
      },
      kernels.first(1));
  for (const Reading& reading : readings) check(reading.same_as(readings.front()));
  return 0;
}
