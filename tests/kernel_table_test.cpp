// The table of the kernels: found once, at first use, with the loops of each kernel this
// processor runs; and each kernel's unit, its loops called straight from the table with each of
// the library's sinks, reads what the stream reads and scans what the definition counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "models/brute_force.hpp"
#include "models/stream_model.hpp"
#include "reading/kernels/kernel_list.hpp"
#include "reading/kernels/loops.hpp"
#include "reading/sinks.hpp"
#include "reading/stream_rules.hpp"
#include "scanning/feeder.hpp"
#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"
#include "support/cases.hpp"

namespace staircase {
inline namespace v3 {
namespace {

// The kernels of the build's list this processor runs, in the list's order, asked of each
// kernel itself.
template <class... Kernels>
std::vector<Kernel> kernels_that_run(detail::KernelList<Kernels...> /*list*/) {
  std::vector<Kernel> kernels;
  ((Kernels::processor_runs() ? kernels.push_back(Kernels::kKernel) : void()), ...);
  return kernels;
}

TEST(KernelTable, IsFoundOnceAtFirstUse) {
  const detail::KernelTable& table = detail::kernel_table();
  for (int round = 0; round < 3; ++round) {
    Reader reader("3 1 2 1");
    EXPECT_EQ(count_input(reader), 2);
    EXPECT_EQ(supported_kernels().data(), table.supported.data());
    EXPECT_EQ(&detail::kernel_table(), &table);
  }
  EXPECT_EQ(detail::kernel_table_findings(), 1);
}

// Every kernel that runs has its own unit's loops, in the list's order; the others have none,
// and a reader with such a value would read one by one.
TEST(KernelTable, HoldsEachUnitsLoopsForTheKernelsThatRun) {
  const detail::KernelTable& table = detail::kernel_table();
  const std::vector<Kernel> expected = kernels_that_run(detail::BuiltKernels{});
  ASSERT_EQ(std::vector<Kernel>(supported_kernels().begin(), supported_kernels().end()), expected);
  EXPECT_EQ(best_kernel(), expected.front());
  std::vector<const detail::ReadingLoops*> units = {&detail::one_by_one::kLoops,
                                                    &detail::swar::kLoops};
#if STAIRCASE_HAVE_SSE2
  units.push_back(&detail::sse2::kLoops);
#endif
#if STAIRCASE_HAVE_AVX2
  units.push_back(&detail::avx2::kLoops);
#endif
#if STAIRCASE_HAVE_AVX512
  units.push_back(&detail::avx512::kLoops);
#endif
  for (std::size_t at = 0; at < detail::kKernelValues; ++at) {
    const auto kernel = static_cast<Kernel>(at);
    const bool runs = std::find(expected.begin(), expected.end(), kernel) != expected.end();
    const detail::ReadingLoops* unit = at < units.size() ? units[at] : nullptr;
    EXPECT_EQ(table.loops[at], runs ? unit : nullptr) << kernel_name(kernel);
    EXPECT_EQ(&detail::loops_of(kernel), runs ? unit : &detail::one_by_one::kLoops)
        << kernel_name(kernel);
  }
}

// A case's input, long enough for blocks: the whole input again and again, on lines of their
// own, so that each kernel reads values within blocks, across them and at the buffer's end.
std::string repeated(std::string_view input) {
  std::string text;
  while (text.size() < 3000) {
    text += input;
    text += '\n';
  }
  return text;
}

struct Batches {
  std::vector<std::int64_t> values;
};

void take_batch(void* context, std::span<const std::int64_t> batch) {
  auto& into = static_cast<Batches*>(context)->values;
  into.insert(into.end(), batch.begin(), batch.end());
}

// The matches and the prefix minima of `values`, from the definition.
std::int64_t model_matches(std::span<const std::int64_t> values) {
  std::int64_t matches = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    matches += static_cast<std::int64_t>(test::is_match(values, i));
  }
  return matches;
}

std::vector<std::int64_t> model_minima(std::span<const std::int64_t> values) {
  std::vector<std::int64_t> minima;
  for (const std::int64_t v : values) {
    if (minima.empty() || v < minima.back()) minima.push_back(v);
  }
  return minima;
}

// Each entry of each kernel's loops, over every case of the table made long, and with a limit
// that stops it halfway: the values the stream reads, the failure where it stops, the matches
// and the zero the definition gives, and the prefix minima.
TEST(KernelUnits, ReadAndScanAsTheModelsOnEveryCase) {
  for (const test::CountCase& c : test::kCountCases) {
    const std::string text = repeated(c.input);
    const test::StreamReads model = test::stream_reads(text);
    const auto all = static_cast<std::int64_t>(model.values.size());
    for (const Kernel kernel : supported_kernels()) {
      const detail::ReadingLoops& loops = detail::loops_of(kernel);
      for (const std::int64_t limit : {all + 5, all / 2}) {
        const auto wanted = static_cast<std::size_t>(std::min(limit, all));
        const std::span<const std::int64_t> expected(model.values.data(), wanted);
        const std::string why = std::string(kernel_name(kernel)) + ", " + std::string(c.why) +
                                ", limit " + std::to_string(limit);

        Reader into_reader(text);
        into_reader.use_kernel(kernel);
        std::vector<std::int64_t> got(model.values.size() + 5, 42);
        detail::IntoSpan into{got.data()};
        ASSERT_EQ(loops.into_span(into_reader, limit, into), expected.size()) << why;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << why;
        if (limit > all) {
          EXPECT_EQ(into_reader.failure().status, model.stop.status) << why;
          EXPECT_EQ(into_reader.consumed(), model.position) << why;
        }

        Reader forward_reader(text);
        forward_reader.use_kernel(kernel);
        Batches batches;
        detail::ForwardBatches forward{&take_batch, &batches};
        EXPECT_EQ(loops.forward(forward_reader, limit, forward), expected.size()) << why;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), batches.values.begin(),
                               batches.values.end()))
            << why;

        Reader scan_reader(text);
        scan_reader.use_kernel(kernel);
        Staircase s;
        std::int64_t matches = 0;
        bool zero = false;
        {
          detail::Feeder feed(s);
          detail::ScanSink<false> sink{feed};
          EXPECT_EQ(loops.scan(scan_reader, limit, sink), expected.size()) << why;
          matches = sink.matches;
          zero = sink.zero;
        }
        EXPECT_EQ(matches, model_matches(expected)) << why;
        EXPECT_EQ(zero, std::find(expected.begin(), expected.end(), 0) != expected.end()) << why;

        if (expected.empty()) continue;
        Reader minima_reader(text);
        minima_reader.use_kernel(kernel);
        const ReadResult first = minima_reader.next();
        Staircase m;
        std::vector<std::int64_t> minima = {first.value};
        {
          detail::Feeder feed(m);
          (void)feed(first.value);
          detail::ScanSink<true> sink{feed, &minima, first.value};
          EXPECT_EQ(loops.scan_with_minima(minima_reader, limit - 1, sink),
                    static_cast<std::int64_t>(expected.size()) - 1)
              << why;
          EXPECT_EQ(sink.matches, model_matches(expected)) << why;
        }
        EXPECT_EQ(minima, model_minima(expected)) << why;
      }
    }
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
