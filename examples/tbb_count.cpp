// Counts a file as the program counts its standard input, on every core, scheduled by oneTBB:
// the text is cut into blocks at white space (staircase::TextBlocks), four for each thread of
// oneTBB's arena (fewer, of 256 KiB at least, for small files), tbb::parallel_reduce
// summarises the blocks on its worker threads (staircase::summarize_text) and joins the
// summaries in order (the join is associative, not commutative, which parallel_reduce allows),
// and the count is read from the whole, which reads again through the blocks the one block
// that must be. A summary shares its blocks' summaries, so the copies that parallel_reduce
// makes cost a few pointers each.
//
//   tbb_count FILE
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "arguments.hpp"
#include "staircase/text_pieces.hpp"
#include "whole_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return examples::refuse("tbb_count", "FILE", "takes one argument, the file");
  const std::optional<WholeFile> file = WholeFile::open(argv[1]);
  if (!file) {
    (void)std::fprintf(stderr, "tbb_count: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string_view text = file->text();
  try {
    // Four blocks a thread: those that finish early take more, and each block is large enough
    // that what a summary costs beyond reading its block is small beside it.
    const auto threads = static_cast<std::size_t>(oneapi::tbb::this_task_arena::max_concurrency());
    staircase::TextBlocks blocks(text, std::max(std::size_t{1} << 18, text.size() / (4 * threads)));
    const staircase::TextPiece whole = oneapi::tbb::parallel_reduce(
        oneapi::tbb::blocked_range<std::size_t>(0, blocks.size()), staircase::TextPiece{},
        [&](const oneapi::tbb::blocked_range<std::size_t>& range, staircase::TextPiece joined) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) {
            joined.append(staircase::summarize_text(blocks[i], i));
          }
          return joined;
        },
        [](staircase::TextPiece left, const staircase::TextPiece& right) {
          left.append(right);
          return left;
        });
    std::printf("%lld\n", static_cast<long long>(staircase::count(whole, blocks)));
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "tbb_count: %s\n", e.what());
    return 1;
  }
  return 0;
}
