// Counts a file as the program counts its standard input, on every core, with OpenMP: the text
// is cut into blocks at white space (staircase::TextBlocks); each thread of the parallel region
// summarises one contiguous range of blocks, in order (staircase::summarize_text, joined as it
// goes); the threads' summaries are then joined in the order of their ranges, and the count is
// read from the whole, which reads again through the blocks the one block that must be.
// OpenMP's reduction clause combines the threads' values in no set order, and the join is
// ordered: hence the ranges, and the join after the region.
//
//   omp_count FILE        (g++ -fopenmp; OMP_NUM_THREADS sets the threads)
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "staircase/text_pieces.hpp"
#include "whole_file.hpp"

namespace {

// The summary of the whole text: one range of blocks a thread, the ranges joined in order.
staircase::TextPiece summarize_in_ranges(const staircase::TextBlocks& blocks) {
  const std::size_t count = blocks.size();
  std::vector<staircase::TextPiece> ranges(static_cast<std::size_t>(omp_get_max_threads()));
  std::vector<std::exception_ptr> errors(ranges.size());
#pragma omp parallel num_threads(static_cast <int>(ranges.size()))
  {
    // An exception must not leave the region: each thread keeps its own.
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
    const auto threads = static_cast<std::size_t>(omp_get_num_threads());
    try {
      staircase::TextPiece range;
      for (std::size_t i = count * thread / threads; i < count * (thread + 1) / threads; ++i) {
        range.append(staircase::summarize_text(blocks[i], i));
      }
      ranges[thread] = std::move(range);
    } catch (...) {
      errors[thread] = std::current_exception();
    }
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  staircase::TextPiece whole;
  for (const staircase::TextPiece& range : ranges) whole.append(range);
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: omp_count FILE\n");
    return 2;
  }
  const std::optional<WholeFile> file = WholeFile::open(argv[1]);
  if (!file) {
    (void)std::fprintf(stderr, "omp_count: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string_view text = file->text();
  try {
    // Blocks of about 1 MiB, 64 KiB for smaller files, each ending at white space.
    staircase::TextBlocks blocks(
        text,
        std::clamp<std::size_t>(text.size() / 64, std::size_t{1} << 16, std::size_t{1} << 20));
    const staircase::TextPiece whole = summarize_in_ranges(blocks);
    std::printf("%lld\n", static_cast<long long>(staircase::count(whole, blocks)));
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "omp_count: %s\n", e.what());
    return 1;
  }
  return 0;
}
