// Micro-benchmarks: the reader alone by digit length, the scan alone by shape, and the whole
// count by shape and kernel.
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

std::string text_of_digits(unsigned digits) {
  std::mt19937_64 rng(digits);
  std::string text;
  for (std::size_t i = 0; i < kValues; ++i) {
    // A first digit of 1 to 8 keeps 19-digit values in range.
    text += static_cast<char>('1' + rng() % 8);
    for (unsigned d = 1; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    text += '\n';
  }
  return text;
}

void BM_ReadDigits(benchmark::State& state) {
  const auto digits = static_cast<unsigned>(state.range(0));
  const std::string text = text_of_digits(digits);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Reader reader(text);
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
  const std::string text = text_of_digits(digits);
  std::vector<std::int64_t> batch(512);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Reader reader(text);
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

// Whole inputs as the program reads them, the same as bench/run's, through each kernel: the
// choice of block or one by one is measured here.
void BM_CountInput(benchmark::State& state) {
  const auto kernel = static_cast<staircase::Kernel>(state.range(1));
  state.SetLabel(std::string(shape_name(shape_of(state))) + "/" + staircase::kernel_name(kernel));
  const std::string text = input_text(shape_of(state), static_cast<std::int64_t>(kValues), 7);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Reader reader(text);
    reader.use_kernel(kernel);
    benchmark::DoNotOptimize(staircase::count_input(reader));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}

void kernels_and_shapes(benchmark::internal::Benchmark* b) {
  for (const staircase::Kernel kernel : staircase::supported_kernels()) {
    for (std::size_t shape = 0; shape < kShapeNames.size(); ++shape) {
      b->Args({static_cast<std::int64_t>(shape), static_cast<std::int64_t>(kernel)});
    }
  }
}
BENCHMARK(BM_CountInput)->Apply(kernels_and_shapes);

}  // namespace

BENCHMARK_MAIN();
