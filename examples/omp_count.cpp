// Counts a file as the program counts its standard input, on every core, with OpenMP: the text
// is cut into blocks at white space (staircase::TextBlocks), four for each thread (fewer, of
// 256 KiB at least, for small files); a parallel loop summarises them (staircase::
// summarize_text), each thread taking the next block as it finishes one; the summaries are then
// joined in order, and the count is read from the whole, which reads again through the blocks
// the one block that must be. A summary shares its blocks' summaries, so the join costs a few
// pointers a block. OpenMP's reduction clause would combine the threads' summaries in no set
// order, and the join is ordered: hence the summaries kept by block, and the join after the loop.
//
//   omp_count FILE
// Built with g++ -fopenmp. OMP_NUM_THREADS sets the threads; on a shared or virtual machine,
// OMP_WAIT_POLICY=passive keeps the idle threads from spinning while the others work.
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "staircase/text_pieces.hpp"
#include "whole_file.hpp"

namespace {

// The summary of the whole text: the blocks summarised on OpenMP's threads, joined in order.
staircase::TextPiece summarize(const staircase::TextBlocks& blocks) {
  const auto count = static_cast<std::int64_t>(blocks.size());
  std::vector<staircase::TextPiece> summaries(blocks.size());
  std::vector<std::exception_ptr> errors(blocks.size());  // none may leave the loop
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t i = 0; i < count; ++i) {
    const auto block = static_cast<std::size_t>(i);
    try {
      summaries[block] = staircase::summarize_text(blocks[block], block);
    } catch (...) {
      errors[block] = std::current_exception();
    }
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  staircase::TextPiece whole;
  for (const staircase::TextPiece& summary : summaries) whole.append(summary);
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return examples::refuse("omp_count", "FILE", "takes one argument, the file");
  const std::optional<WholeFile> file = WholeFile::open(argv[1]);
  if (!file) {
    (void)std::fprintf(stderr, "omp_count: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string_view text = file->text();
  try {
    // Four blocks a thread: those that finish early take more, and each block is large enough
    // that what a summary costs beyond reading its block is small beside it.
    const auto threads = static_cast<std::size_t>(omp_get_max_threads());
    staircase::TextBlocks blocks(text, std::max(std::size_t{1} << 18, text.size() / (4 * threads)));
    const staircase::TextPiece whole = summarize(blocks);
    std::printf("%lld\n", static_cast<long long>(staircase::count(whole, blocks)));
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "omp_count: %s\n", e.what());
    return 1;
  }
  return 0;
}
