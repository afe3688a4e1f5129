// Micro-benchmarks: the reader alone by digit length, the scan alone by shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace {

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

std::vector<std::int64_t> values_of_shape(int shape) {
  std::mt19937_64 rng(42);
  std::vector<std::int64_t> values(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    switch (shape) {
      case 0:
        values[i] = static_cast<std::int64_t>(rng());
        break;  // wide
      case 1:
        values[i] = static_cast<std::int64_t>(rng() % 10);
        break;  // small
      case 2:
        values[i] = static_cast<std::int64_t>(i);
        break;  // rising
      default:
        values[i] = 7;
        break;  // equal
    }
  }
  return values;
}

void BM_Scan(benchmark::State& state) {
  static constexpr const char* kNames[] = {"wide", "small", "rising", "equal"};
  state.SetLabel(kNames[state.range(0)]);
  const std::vector<std::int64_t> values = values_of_shape(static_cast<int>(state.range(0)));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library idiom
    staircase::Staircase s;
    benchmark::DoNotOptimize(s.feed(values));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}
BENCHMARK(BM_Scan)->DenseRange(0, 3);

// Whole inputs as the program reads them, of the shapes bench/generate writes, through each
// kernel: the choice of block or token is measured here.
std::string input_of_shape(int shape) {
  std::mt19937_64 rng(7);
  std::string text = std::to_string(kValues) + "\n";
  for (std::size_t i = 0; i < kValues; ++i) {
    switch (shape) {
      case 0:  // wide
        text += std::to_string(static_cast<std::int64_t>(rng()));
        break;
      case 1:  // small
        text += std::to_string(rng() % 10);
        break;
      case 2: {  // mixed: 1 to 18 digits, random sign
        const auto digits = static_cast<int>(1 + rng() % 18);
        std::string number = std::to_string(1 + rng() % 9);
        while (static_cast<int>(number.size()) < digits) number += std::to_string(rng() % 10);
        text += (rng() % 2 == 0 ? "" : "-") + number;
        break;
      }
      case 3:  // rising
        text +=
            std::to_string(static_cast<std::int64_t>(3 * i) - static_cast<std::int64_t>(kValues));
        break;
      case 4:  // equal
        text += "424242";
        break;
      default:  // ones
        text += "1";
        break;
    }
    text += shape == 5 ? ' ' : '\n';
  }
  return text;
}

void BM_CountInput(benchmark::State& state) {
  static constexpr const char* kNames[] = {"wide", "small", "mixed", "rising", "equal", "ones"};
  const auto kernel = static_cast<staircase::Kernel>(state.range(1));
  state.SetLabel(std::string(kNames[state.range(0)]) + "/" + staircase::kernel_name(kernel));
  const std::string text = input_of_shape(static_cast<int>(state.range(0)));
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
    for (int shape = 0; shape < 6; ++shape) b->Args({shape, static_cast<int>(kernel)});
  }
}
BENCHMARK(BM_CountInput)->Apply(kernels_and_shapes);

}  // namespace

BENCHMARK_MAIN();
