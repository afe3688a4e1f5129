// Micro-benchmarks: the reader alone by digit length, the scan alone by shape, and the whole
// count by shape and kernel, and by length, order and kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shapes.hpp"
#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace {

using staircase::bench::input_text;
using staircase::bench::kShapeNames;
using staircase::bench::Shape;
using staircase::bench::shape_name;
using staircase::bench::ShapeValues;

constexpr std::size_t kValues = 1 << 20;

// How the numbers of a length follow each other: one number throughout, random numbers of that
// length, or rising ones.
enum class Order : std::uint8_t { equal, random, rising };
constexpr const char* kOrderNames[] = {"equal", "random", "rising"};

// A count, then kValues numbers of `digits` digits (1 to 19) each, in that order, a line each.
std::string text_of_length(unsigned digits, Order order) {
  std::mt19937_64 rng(digits * 3 + static_cast<unsigned>(order));
  std::uint64_t low = 1;
  for (unsigned d = 1; d < digits; ++d) low *= 10;
  const std::uint64_t span = digits == 1 ? 9 : 8 * low;  // a first digit of 1 to 8 stays in range
  std::string text = std::to_string(kValues) + "\n";
  const std::uint64_t equal = low + rng() % span;
  // Rising by a step that keeps every number at its length.
  const std::uint64_t step = std::max<std::uint64_t>(1, span / kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    std::uint64_t value = equal;
    if (order == Order::random) value = low + rng() % span;
    if (order == Order::rising) value = low + (i * step) % span;
    text += std::to_string(value) + "\n";
  }
  return text;
}

void BM_ReadDigits(benchmark::State& state) {
  const auto digits = static_cast<unsigned>(state.range(0));
  const std::string text = text_of_length(digits, Order::random);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Reader reader(text);
    (void)reader.next();  // the count
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < kValues; ++i) sum += reader.next().value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_ReadDigits)->DenseRange(1, 19, 3);

// The same through read(), a batch at a time.
void BM_ReadBatch(benchmark::State& state) {
  const auto digits = static_cast<unsigned>(state.range(0));
  const std::string text = text_of_length(digits, Order::random);
  std::vector<std::int64_t> batch(512);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Reader reader(text);
    (void)reader.next();  // the count
    std::size_t total = 0;
    while (total < kValues) {
      const std::size_t got = reader.read({batch.data(), std::min(batch.size(), kValues - total)});
      benchmark::DoNotOptimize(batch.data());
      total += got;
      if (got == 0) break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_ReadBatch)->DenseRange(1, 19, 3);

// The values of each shape of shapes.hpp, in memory.
std::vector<std::int64_t> values_of_shape(Shape shape) {
  ShapeValues source(shape, static_cast<std::int64_t>(kValues), 42);
  std::vector<std::int64_t> values(kValues);
  for (auto& value : values) value = source.next();
  return values;
}

Shape shape_of(const benchmark::State& state) { return static_cast<Shape>(state.range(0)); }

void BM_Scan(benchmark::State& state) {
  state.SetLabel(std::string(shape_name(shape_of(state))));
  const std::vector<std::int64_t> values = values_of_shape(shape_of(state));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Staircase s;
    benchmark::DoNotOptimize(s.feed(values));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_Scan)->DenseRange(0, static_cast<int>(kShapeNames.size()) - 1);

// The whole count over values in memory: the scan and the zero rule.
void BM_Count(benchmark::State& state) {
  state.SetLabel(std::string(shape_name(shape_of(state))) + "/count");
  const std::vector<std::int64_t> values = values_of_shape(shape_of(state));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    benchmark::DoNotOptimize(staircase::count(values));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_Count)->DenseRange(0, static_cast<int>(kShapeNames.size()) - 1);

// The count of a whole input of kValues values, as the program reads it, with `kernel`.
void count_with_kernel(benchmark::State& state, const std::string& text, staircase::Kernel kernel) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Reader reader(text);
    reader.use_kernel(kernel);
    benchmark::DoNotOptimize(staircase::count_input(reader));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}

// Whole inputs as the program reads them, the same as bench/run's, through each kernel: the
// choice of block or one by one is measured here.
void BM_CountInput(benchmark::State& state) {
  const auto kernel = static_cast<staircase::Kernel>(state.range(1));
  state.SetLabel(std::string(shape_name(shape_of(state))) + "/" + staircase::kernel_name(kernel));
  count_with_kernel(state, input_text(shape_of(state), static_cast<std::int64_t>(kValues), 7),
                    kernel);
}

void kernels_and_shapes(benchmark::internal::Benchmark* b) {
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    for (std::size_t shape = 0; shape < kShapeNames.size(); ++shape) {
      b->Args({static_cast<std::int64_t>(shape), static_cast<std::int64_t>(kernel)});
    }
  }
}
BENCHMARK(BM_CountInput)->Apply(kernels_and_shapes);

// Every supported kernel on numbers of each length users write, in each order: a kernel is worth
// choosing only where it is at least as fast as the simpler ones on all of them.
void BM_CountByLength(benchmark::State& state) {
  const auto digits = static_cast<unsigned>(state.range(0));
  const auto order = static_cast<Order>(state.range(1));
  const auto kernel = static_cast<staircase::Kernel>(state.range(2));
  state.SetLabel(std::to_string(digits) + " digits/" + kOrderNames[state.range(1)] + "/" +
                 staircase::kernel_name(kernel));
  count_with_kernel(state, text_of_length(digits, order), kernel);
}

void lengths_orders_and_kernels(benchmark::internal::Benchmark* b) {
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    for (const std::int64_t digits : {1, 2, 4, 8, 9, 12, 16, 19}) {
      for (std::int64_t order = 0; order < 3; ++order) {
        b->Args({digits, order, static_cast<std::int64_t>(kernel)});
      }
    }
  }
}
BENCHMARK(BM_CountByLength)->Apply(lengths_orders_and_kernels);

}  // namespace

BENCHMARK_MAIN();
